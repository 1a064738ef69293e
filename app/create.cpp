// dbupdate create: a practice database with demo data at a given version, and its data directory.
// A version above the release's base is reached as an update reaches it: the database is made at
// the base and the component runs its builds up to that version (the host's build log records
// them), so that verify finds it as the builds leave it. A version beyond the last build this
// dbupdate knows is only recorded: a database newer than this program.

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>

#include "app/build_log.h"
#include "app/commands.h"
#include "app/component_module.h"
#include "app/host_error.h"
#include "app/i18n.h"
#include "app/interrupt.h"
#include "app/phases.h"
#include "component/runtime/app.h"
#include "component/runtime/error.h"
#include "component/runtime/version.h"
#include "platform/console/consoles.h"
#include "platform/console/run_events.h"
#include "platform/database/session_service.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/practice/practice_db.h"

namespace dbu::host {
namespace {

// Raises run-time error 18 when the build after the version asked for starts.
class StopAfter : public platform::console::RunListener {
 public:
  explicit StopAfter(int32_t version) : version_(version) {}
  void BuildStarted(int32_t version, int32_t /*steps*/) override {
    if (version > version_) {
      throw rt::RuntimeError(rt::vbErrUserInterrupt, "dbupdate.create", "version reached");
    }
  }

 private:
  int32_t version_;
};

// Runs the component's builds on the new database from `base` up to `version` and records
// `version`, as an update does; a failing build is refused with its error.
// On a terminal the builds show in the update's live view, which is gone once they are done (the
// finished builds stay above it); in a pipe or a file they are one phase on `phases`.
void RunBuildsUpTo(Component& component, const std::shared_ptr<platform::Session>& session,
                   const std::string& data_dir, int32_t base, int32_t version,
                   const std::string& display, platform::console::PhaseDisplay* phases) {
  namespace console = platform::console;
  session->Execute(CreateBuildLogSql());
  auto clock = std::make_shared<console::RunClock>();
  auto run = std::make_shared<console::RunEvents>(clock);
  std::shared_ptr<console::TerminalConsole> live;
  std::optional<console::Phase> building;
  if (phases != nullptr) {
    if (const console::TerminalKind kind = console::DetectTerminal(os::kStandardErrorFd);
        kind.live) {
      live = std::make_shared<console::TerminalConsole>(
          std::cerr, os::kStandardErrorFd, version - base, kind.color, clock,
          console::ProgressLabels{T("Total"), T("Build"), DecimalPoint()});
      run->AddDisplay(live);
      Interrupt::SetLiveView(true);
      live->StartTicking(std::chrono::milliseconds(250), [t = live.get()] {
        if (std::string notice = Interrupt::TakeNotice(); !notice.empty()) t->Print(notice);
      });
    } else {
      building.emplace(
          phases, Tr("Running the builds up to {} on {}", rt::VersionDisplay(version), display));
    }
  }
  struct EndLive {
    console::TerminalConsole* live;
    ~EndLive() {
      if (live == nullptr) return;
      live->Finish(false);
      Interrupt::SetLiveView(false);
    }
  } end_live{live.get()};
  int32_t started = 0;
  struct Started : platform::console::RunListener {
    explicit Started(int32_t& at) : at_(at) {}
    void BuildStarted(int32_t version, int32_t /*steps*/) override { at_ = version; }
    int32_t& at_;
  };
  run->Listen(std::make_shared<Started>(started));
  run->Listen(std::make_shared<StopAfter>(version));
  run->Listen(std::make_shared<BuildLog>(session, NewRunId()));
  auto service = std::make_shared<platform::SessionDBUService>(session, data_dir);
  component.object().gConstructor(std::make_shared<InterruptingConsole>(run), service);
  // The component lets go of the session before the file is checked and put in place: its
  // connection is closed with the last holder, and its write-ahead log with it.
  struct Release {
    IDBUpdate& object;
    ~Release() {
      try {
        object.gDestructor();
      } catch (...) {
        // Releasing cannot fail in a way the user could act on.
      }
    }
  } release{component.object()};
  try {
    component.object().gDBU(base, component.Last());
    if (version == component.Last()) {
      // The component records every build but the last one it is asked for.
      platform::SessionDBUPublics publics{std::string(app::EXEName)};
      publics.gConstructor(service);
      publics.gSetDBVersion(version, rt::VersionDisplay(version));
      publics.gDestructor();
      service->gSetVersionInfo(rt::VersionDisplay(version), "2x3");
    }
  } catch (const rt::RuntimeError& e) {
    if (e.lNumber == rt::vbErrUserInterrupt && Interrupt::Requested() == 0 && started > version) {
      return;  // stopped before the build after `version`, as asked
    }
    if (const int sig = Interrupt::Requested(); sig != 0) {
      throw HostError(kExitSignal + sig, T("stopped; no database was made"));
    }
    const std::string what = e.sDescription.substr(0, e.sDescription.find("\r\n"));
    Refuse(
        Tr("cannot create database {}: {}", display,
           Tr("build {} failed with error {}: {}", rt::VersionDisplay(started), e.lNumber, what)));
  }
}

}  // namespace

int Create(const CreateArgs& a) {
  const std::optional<int32_t> version = rt::ParseVersion(a.version);
  if (!version || *version < 100000) {
    Refuse(Tr("--version is no version number (YYVVBB or YY.VV.B): {}", a.version));
  }
  const bool digits = !a.scale.empty() && a.scale.size() <= 8 &&
                      a.scale.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoll(a.scale) > kMaxScale) {
    Refuse(Tr("--scale must be a whole number from 0 to {} (rows of the large tables): {}",
              kMaxScale, a.scale));
  }
  practice::PracticeOptions o;
  o.version = *version;
  o.scale = std::stoll(a.scale);
  if (a.setup_type == "none") {
    o.setup_type.reset();
  } else if (a.setup_type == "1" || a.setup_type == "2") {
    o.setup_type = std::stoi(a.setup_type);
  } else {
    Refuse(Tr("--setup-type must be 1, 2 or none: {}", a.setup_type));
  }
  auto target = DatabaseTarget::Parse(a.db, ReplacingOptions(a.wait_seconds, a.host));
  target->ShowPhases(PhasesOnStderr(a.quiet));
  const std::string data_dir = a.data_dir.empty() ? target->DefaultDataDir() : a.data_dir;
  target->RefuseOwnFile(os::Utf8FromPath(os::PathFromUtf8(data_dir) / "daten.ini"), "--data-dir");

  Interrupt::Install();
  const int32_t base = rt::ReleaseBase(app::EXEName);
  std::unique_ptr<Component> component;
  DatabaseTarget::Completion builds;
  if (*version > base) {
    component = std::make_unique<Component>();
    if (*version <= component->Last()) {
      o.version = base;
      // The builds write below the data directory (build 21 its marker in the NG folder).
      practice::PrepareDataDirectory(data_dir);
      builds = [&](const std::shared_ptr<platform::Session>& s) {
        RunBuildsUpTo(*component, s, data_dir, base, *version, target->display(), target->phases());
      };
    }
  }
  // The data's rows as the creation's progress: nine tenths of its time, the keys and the commit
  // after the last row the rest (a large file's commit takes seconds).
  if (platform::console::PhaseDisplay* phases = target->phases()) {
    o.progress = [phases](int64_t done, int64_t total) { phases->Progress(done * 9, total * 10); };
  }
  target->Create([&o](platform::Session& s) { practice::CreatePracticeDatabase(s, o); }, a.force,
                 builds);
  practice::PrepareDataDirectory(data_dir);
  if (!a.quiet) {
    std::cout << Tr("Created practice database {} at version {} ({}), scale {}, data directory {}",
                    target->display(), rt::VersionDisplay(*version), *version, o.scale, data_dir)
              << "\n";
  }
  return kExitOk;
}

}  // namespace dbu::host
