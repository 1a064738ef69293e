// dbupdate restore: brings back a backup made before an update.
#include <iostream>

#include "app/commands.h"
#include "app/host_error.h"
#include "app/i18n.h"
#include "app/interrupt.h"
#include "app/phases.h"
#include "platform/console/consoles.h"

namespace dbu::host {

int Restore(const RestoreArgs& a) {
  auto target = DatabaseTarget::Parse(a.db, ReplacingOptions(a.wait_seconds, a.host));
  target->ShowPhases(PhasesOnStderr(false));
  BackupOptions o;
  o.folder = a.backup_dir;
  Interrupt::Install();
  const std::string done = target->Restore(a.from, o);
  std::cout << done << "\n";
  // The database's log tells what was restored and from where, after the updates it records.
  std::string reason;
  const auto log = platform::console::LogFileConsole::Open(target->DefaultLog(), reason);
  if (!log) {
    std::cerr << "dbupdate: "
              << Tr("cannot write the log file: {} ({})", target->DefaultLog(), reason) << "\n";
    return kExitOutput;
  }
  log->Line(done);
  if (log->error().empty()) return kExitOk;
  std::cerr << "dbupdate: "
            << Tr("the log file {} was not written completely: {}", target->DefaultLog(),
                  log->error())
            << "\n";
  return kExitOutput;
}

TargetOptions ReplacingOptions(int64_t wait_seconds, const HostOptions& host) {
  if (wait_seconds < 0) Refuse(T("--wait must not be negative"));
  TargetOptions o;
  o.wait = std::chrono::seconds(wait_seconds);
  o.host = host;
  return o;
}

}  // namespace dbu::host
