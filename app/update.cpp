// dbupdate update: the recipe of one update. Every input is checked before anything is written
// (paths, the lock, the file's health, the version, the folders the builds need); a backup
// precedes the first change; the component runs the builds; the host records the last build and
// reports what happened, truthfully, on the screen, in the log and in the events.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "app/build_log.h"
#include "app/commands.h"
#include "app/component_module.h"
#include "app/file_guard.h"
#include "app/host_error.h"
#include "app/i18n.h"
#include "app/interrupt.h"
#include "app/phases.h"
#include "app/practice_checks.h"
#include "app/update_run.h"
#include "component/runtime/app.h"
#include "component/runtime/error.h"
#include "component/runtime/version.h"
#include "platform/console/consoles.h"
#include "platform/database/session_service.h"
#include "platform/os/paths.h"

namespace dbu::host {
namespace {

using rt::VersionDisplay;

int Report(const Outcome& o, int32_t from, int64_t pending, const std::string& display,
           const std::optional<std::string>& backup, const RunOutputs& out) {
  out.EndProgress(o.kind != Outcome::Stopped);
  console::RunResult r;
  r.version = o.version;
  r.version_known = o.version_known;
  r.from = from;
  r.seconds = o.seconds;
  r.backup = backup.value_or("");
  std::ostream& human = out.human();
  const std::string at = VersionDisplay(o.version) + " (" + std::to_string(o.version) + ")";
  if (o.kind == Outcome::Done) {
    out.Log("End: " + display + " is at " + VersionDisplay(o.version));
    out.Result(r);
    human << TrN("Updated {} from {} to {}: {} build in {} s.",
                 "Updated {} from {} to {}: {} builds in {} s.", pending, display,
                 VersionDisplay(from), VersionDisplay(o.version), pending, Seconds(o.seconds))
          << (backup ? " " + Tr("Backup: {}.", *backup) : "")
          << (out.LogNote().empty() ? "" : " " + out.LogNote()) << "\n";
    return out.Finish(kExitOk);
  }
  if (o.kind == Outcome::Stopped) {
    const int sig = Interrupt::Requested();
    out.Log("End: stopped by " + SignalName(sig) + "; the database stays at " +
            VersionDisplay(o.version));
    r.result = "interrupted";
    out.Result(r);
    std::cerr << "\n"
              << Tr("Update stopped by {}. The database stays at {}; running the update again "
                    "continues from there.",
                    SignalName(sig), at)
              << "\n";
    return out.Finish(kExitSignal + sig);
  }
  const rt::RuntimeError& e = o.error;
  out.Log("Failure: error " + std::to_string(e.lNumber));
  for (const auto& line : console::SourceLines(e.sSource)) out.Log("  Source: " + line);
  for (const auto& line : console::SourceLines(e.sDescription)) out.Log("  " + line);
  out.Log(o.version_known ? "End: the database stays at " + VersionDisplay(o.version)
                          : "End: the database's version could not be read after the failure; "
                            "builds completed before it stay committed");
  r.result = "failed";
  r.has_error = true;
  r.number = e.lNumber;
  r.source = e.sSource;
  r.description = e.sDescription;
  out.Result(r);
  std::cerr << "\n" << Tr("Update failed: error {}", e.lNumber) << "\n";
  for (const auto& line : console::SourceLines(e.sSource)) std::cerr << "  " << line << "\n";
  for (const auto& line : console::SourceLines(e.sDescription)) std::cerr << line << "\n";
  if (o.version_known) {
    std::cerr << Tr("The database stays at {}; run the update again once the cause is removed.",
                    at);
  } else {
    std::cerr << Tr(
        "The database's version could not be read after the failure; the builds that "
        "completed before it stay committed (`dbupdate status` shows where it stands). "
        "Run the update again once the cause is removed.");
  }
  if (backup) std::cerr << " " << Tr("The backup made before this run: {}.", *backup);
  if (!out.LogNote().empty()) std::cerr << " " << out.LogNote();
  std::cerr << "\n";
  return out.Finish(kExitFailed);
}

// The host's own record of each build's time (build_log.h); an update goes on without it when
// its table cannot be made.
std::shared_ptr<BuildLog> StartBuildLog(const std::shared_ptr<platform::Session>& session,
                                        const std::string& run, const RunOutputs& o) {
  try {
    session->Execute(CreateBuildLogSql());
  } catch (const platform::SessionError& e) {
    o.Log(std::string("Warning: no record of the builds' times: ") + e.what());
    return nullptr;
  }
  auto builds = std::make_shared<BuildLog>(session, run);
  o.Listen(builds);
  return builds;
}

// What a killed run left out of the last build's record, completed before this run goes on. A
// record that cannot be completed is said and does not stop the update.
void CompleteRecord(platform::Session& session, int32_t update_mode, int32_t version,
                    const std::string& run, const RunOutputs& o,
                    const std::function<void()>& before_write = {}) {
  try {
    for (const auto& line : CompleteBuildRecord(session, update_mode, run, version, before_write)) {
      o.Log("Repair: " + line);
    }
  } catch (const platform::SessionError& e) {
    o.Log(std::string("Warning: the record of the last build could not be completed: ") + e.what());
  }
}

}  // namespace

TargetOptions TargetOptionsOf(const UpdateArgs& a) {
  if (a.wait_seconds < 0) Refuse(T("--wait must not be negative"));
  if (a.lock_timeout < 1) Refuse(T("--lock-timeout must be at least 1 second"));
  TargetOptions o;
  o.wait = std::chrono::seconds(a.wait_seconds);
  o.odbc.lock_timeout = std::chrono::seconds(a.lock_timeout);
  o.host = a.host;
  return o;
}

int Update(const UpdateArgs& a) {
  if (a.backup.keep < 1) Refuse(T("--keep-backups must be at least 1 (or use --no-backup)"));
  auto target = DatabaseTarget::Parse(a.db, TargetOptionsOf(a));
  RequireDatabaseFile(*target);
  RunOutputs o(a, *target);
  target->ShowPhases(PhasesOnStderr(a.quiet));
  const std::string data_dir = a.data_dir.empty() ? target->DefaultDataDir() : a.data_dir;
  if (!std::filesystem::is_directory(os::PathFromUtf8(data_dir))) {
    Refuse(Tr("the data directory is no folder: {}", data_dir));
  }
  Interrupt::Install();

  const std::unique_ptr<UpdateLock> lock = target->Lock();
  if (!lock) {
    throw HostError(kExitLocked, Tr("another update is running on {}; try again when it has "
                                    "finished.",
                                    target->display()));
  }
  // Nothing to do costs nothing: the file's pages are checked once the version says there is
  // work (or something to complete), not before.
  target->Check({.skip_check = true});
  const auto check_pages = [&] {
    if (!a.skip_check) target->CheckPages();
  };
  const std::shared_ptr<platform::Session> session = target->Session();
  int32_t from = 0;
  try {
    from = ReadPracticeVersion(*session, target->display());
  } catch (...) {
    check_pages();  // a damaged file is named as such, not by what its damage did to the read
    throw;
  }
  Component component(a.update_mode);
  const int32_t pending = component.Pending(from);
  const std::string run = NewRunId();
  if (pending == 0) {
    o.Open(0);
    CompleteRecord(*session, a.update_mode, from, run, o, check_pages);
    o.Log("Database " + target->display() + " at " + rt::VersionDisplay(from) + ": nothing to do");
    o.Result({.version = from});
    o.human() << Tr("Database {} is at {} ({}); nothing to do.", target->display(),
                    rt::VersionDisplay(from), from)
              << "\n";
    return o.Finish(kExitOk);
  }
  // The file's pages are checked once: with a backup, in the copy (made under the write lock that
  // the first write keeps, so it holds the pages the builds find); without one, in the file.
  if (!a.backup.enabled) check_pages();
  CheckBeforeFirstBuild(*session, data_dir, from);

  // The backup first: the log and the events are then opened knowing its name, so neither can be
  // the file the backup replaces.
  o.Probe();
  std::string warning;
  BackupOptions backup_options = a.backup;
  backup_options.check_pages = !a.skip_check;
  const std::optional<std::string> backup = target->Backup(from, backup_options, warning);
  if (backup) o.GuardAgainstBackup(*backup);
  o.Open(pending);
  if (!warning.empty()) {
    o.Say(Tr("dbupdate: warning: {}", warning));
    o.Log("Warning: " + warning);
  }
  o.Log("Start: update of " + target->display() + " from " + rt::VersionDisplay(from) + " to " +
        rt::VersionDisplay(component.Last()));
  if (backup) o.Log("Backup: " + *backup);
  if (const std::optional<std::string> upgraded = target->Upgrade()) {
    o.Log("Converted the database file of an earlier version: " + *upgraded);
  }
  std::shared_ptr<BuildLog> builds = StartBuildLog(session, run, o);
  CompleteRecord(*session, a.update_mode, from, run, o);
  if (const int sig = Interrupt::Requested(); sig != 0) {
    Outcome stopped{Outcome::Stopped, from};
    return Report(stopped, from, pending, target->display(), backup, o);
  }
  o.StartProgress();
  const Outcome outcome = RunBuilds(component, session, data_dir, from, a.update_mode, o.console());
  return Report(outcome, from, pending, target->display(), backup, o);
}

}  // namespace dbu::host
