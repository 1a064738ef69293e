// Running the builds of one update.
#include "app/update_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string_view>

#include "component/runtime/app.h"
#include "component/runtime/version.h"
#include "platform/database/session_service.h"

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
  // Each file is looked up once: the same file is the same device and inode.
  for (const auto& [stream, what] :
       {std::pair{"/proc/self/fd/1", "stdout"}, std::pair{"/proc/self/fd/2", "stderr"}}) {
    struct stat out {};
    if (stat(stream, &out) != 0) continue;  // closed: it writes nowhere
    for (const DatabaseTarget* t : databases) {
      if (t->path().empty()) continue;
      std::vector<std::string> own = CompanionFiles(t->path());
      own.insert(own.begin(), t->path());
      for (const std::string& file : own) {
        struct stat st {};
        if (stat(file.c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino) {
          if (std::string_view(what) == "stderr") {
            // The refusal must not be the first thing written into the database.
            const int none = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (none >= 0) dup2(none, STDERR_FILENO);
          }
          Refuse(Tr("{} must not name the database or one of its files: {}", what, file));
        }
      }
    }
  }
}

void RequireDatabaseFile(const DatabaseTarget& t) {
  const int error = t.FileError();
  if (error == 0) return;
  if (error == ENOENT) Refuse(Tr("database file not found: {}", t.display()));
  if (error == ENAMETOOLONG) {
    Refuse(Tr("the name of the database file is too long for the system: {}", t.display()));
  }
  // Anything else is said by the checks that follow, with their context.
}

namespace {

// Why `path` could not be written, without creating it; 0 when it can.
int WhyNotWritable(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return 0;  // a FIFO or device: opening it is Open's to judge
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    return 0;
  }
  if (errno != ENOENT) return errno;
  std::string folder = fs::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  if (stat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  return access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

}  // namespace

void RunOutputs::Probe() const {
  if (!log_path_.empty()) {
    if (const int why = WhyNotWritable(log_path_); why != 0) {
      Refuse(Tr("cannot write the log file: {} ({})", log_path_, SystemReason(why)));
    }
  }
  if (!events_path_.empty() && events_path_ != "-") {
    if (const int why = WhyNotWritable(events_path_); why != 0) {
      Refuse(Tr("cannot write the events file: {} ({})", events_path_, SystemReason(why)));
    }
  }
}

void RunOutputs::RequireDefaultLogName(const DatabaseTarget& t) {
  const fs::path log(t.DefaultLog());
  const long most = pathconf(log.parent_path().c_str(), _PC_NAME_MAX);
  if (most > 0 && log.filename().string().size() > static_cast<size_t>(most)) {
    Refuse(
        Tr("the name of the database file is too long for its log beside it ({} and \".log\" "
           "exceed {} bytes); name a log file with --log: {}",
           fs::path(t.path()).filename().string().size(), most, t.display()));
  }
}

std::string SignalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(sig);
  }
}

}  // namespace dbu::host
