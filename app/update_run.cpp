// Running the builds of one update.
#include "app/update_run.h"

#include <filesystem>
#include <string_view>

#include "component/runtime/app.h"
#include "component/runtime/version.h"
#include "platform/database/session_service.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/os/signals.h"

namespace dbu::host {

using rt::VersionDisplay;
namespace fs = std::filesystem;

Outcome RunBuilds(Component& component, const std::shared_ptr<platform::Session>& session,
                  const std::string& data_dir, int32_t from, int32_t update_mode,
                  const std::shared_ptr<MMCInterface>& console) {
  auto service = std::make_shared<platform::SessionDBUService>(session, data_dir);
  component.object().gConstructor(std::make_shared<InterruptingConsole>(console), service);
  const auto started = std::chrono::steady_clock::now();
  Outcome o;
  try {
    const int32_t to = component.Last();
    component.object().gDBU(from, to);
    if (to > platform::ReadDBVersion(*session)) {
      platform::SessionDBUPublics publics{std::string(app::EXEName)};
      publics.gConstructor(service);
      publics.gSetDBVersion(to, VersionDisplay(to));
      publics.gDestructor();
      if (update_mode != 1) service->gSetVersionInfo(VersionDisplay(to), "2x3");
    }
  } catch (...) {
    o.error = rt::CurrentError();
    o.kind = o.error.lNumber == rt::vbErrUserInterrupt && Interrupt::Requested() != 0
                 ? Outcome::Stopped
                 : Outcome::Failed;
  }
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  try {
    o.version = platform::ReadDBVersion(*session);
  } catch (...) {
    // The connection is gone: the builds that completed before the failure are committed, but
    // which they are cannot be asked. Nothing may claim the version the run started from.
    o.version = from;
    o.version_known = false;
  }
  return o;
}

void GuardRunFiles(const std::vector<RunFile>& files,
                   const std::vector<const DatabaseTarget*>& databases) {
  std::vector<const RunFile*> named;
  for (const RunFile& f : files) {
    if (f.path.empty() || f.path == "-") continue;
    for (const DatabaseTarget* t : databases) t->RefuseOwnFile(f.path, f.what);
    for (const RunFile* other : named) {
      if (SameFile(f.path, other->path)) {
        Refuse(Tr("{} and {} name the same file: {}", other->what, f.what, f.path));
      }
    }
    named.push_back(&f);
  }
  // Output redirected into a database (">> praxis.db") would be appended to it.
  // Each file is looked up once: the same file has the same identity (os::IdentityOf).
  for (const auto& [stream, what] : {std::pair{os::StandardStream::kOutput, "stdout"},
                                     std::pair{os::StandardStream::kError, "stderr"}}) {
    const std::optional<os::FileIdentity> out = os::IdentityOf(stream);
    if (!out) continue;  // closed (or no file): it writes nowhere
    for (const DatabaseTarget* t : databases) {
      if (t->path().empty()) continue;
      std::vector<std::string> own = CompanionFiles(t->path());
      own.insert(own.begin(), t->path());
      for (const std::string& file : own) {
        if (os::IdentityOf(file) == out) {
          // The refusal must not be the first thing written into the database.
          if (stream == os::StandardStream::kError) os::SilenceStandardError();
          Refuse(Tr("{} must not name the database or one of its files: {}", what, file));
        }
      }
    }
  }
}

void RequireDatabaseFile(const DatabaseTarget& t) {
  const std::error_code error = t.FileError();
  if (!error) return;
  if (error == std::errc::no_such_file_or_directory) {
    Refuse(Tr("database file not found: {}", t.display()));
  }
  if (error == std::errc::filename_too_long) {
    Refuse(Tr("the name of the database file is too long for the system: {}", t.display()));
  }
  // Anything else is said by the checks that follow, with their context.
}

namespace {

// Why `path` could not be written, without creating it; none when it can.
std::error_code WhyNotWritable(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(os::PathFromUtf8(path), ec);
  if (!ec) {
    // A FIFO or device: opening it is Open's to judge.
    if (st.type() != fs::file_type::regular) return {};
    return os::CheckWritable(path);
  }
  if (ec != std::errc::no_such_file_or_directory) return ec;
  std::string folder = os::Utf8FromPath(os::PathFromUtf8(path).parent_path());
  if (folder.empty()) folder = ".";
  const fs::file_status in = fs::status(os::PathFromUtf8(folder), ec);
  if (ec) return ec;
  if (in.type() != fs::file_type::directory)
    return std::make_error_code(std::errc::not_a_directory);
  return os::CheckCreateIn(folder);
}

}  // namespace

void RunOutputs::Probe() const {
  if (!log_path_.empty()) {
    if (const std::error_code why = WhyNotWritable(log_path_)) {
      Refuse(Tr("cannot write the log file: {} ({})", log_path_, SystemReason(why)));
    }
  }
  if (!events_path_.empty() && events_path_ != "-") {
    if (const std::error_code why = WhyNotWritable(events_path_)) {
      Refuse(Tr("cannot write the events file: {} ({})", events_path_, SystemReason(why)));
    }
  }
}

void RunOutputs::RequireDefaultLogName(const DatabaseTarget& t) {
  const fs::path log = os::PathFromUtf8(t.DefaultLog());
  const std::optional<size_t> most = os::LongestName(os::Utf8FromPath(log.parent_path()));
  if (most && os::NameSize(os::Utf8FromPath(log.filename())) > *most) {
    Refuse(Tr(
        "the name of the database file is too long for its log beside it ({} and \".log\" "
        "exceed {} bytes); name a log file with --log: {}",
        os::NameSize(os::Utf8FromPath(os::PathFromUtf8(t.path()).filename())), *most, t.display()));
  }
}

std::string SignalName(int sig) {
  switch (sig) {
    case os::kStopInterrupt:
      return "SIGINT";
    case os::kStopTerminate:
      return "SIGTERM";
    case os::kStopHangup:  // on Windows: the console closing, a logoff, a shutdown
      return "SIGHUP";
    default:
      return "signal " + std::to_string(sig);
  }
}

}  // namespace dbu::host
