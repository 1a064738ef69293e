// dbupdate restore: brings back a backup made before an update.
#include <iostream>

#include "app/commands.h"
#include "app/host_error.h"
#include "app/i18n.h"
#include "app/interrupt.h"

namespace dbu::host {

int Restore(const RestoreArgs& a) {
  auto target = DatabaseTarget::Parse(a.db, ReplacingOptions(a.wait_seconds));
  BackupOptions o;
  o.folder = a.backup_dir;
  Interrupt::Install();
  std::cout << target->Restore(a.from, o) << "\n";
  return kExitOk;
}

TargetOptions ReplacingOptions(int64_t wait_seconds) {
  if (wait_seconds < 0) Refuse(T("--wait must not be negative"));
  TargetOptions o;
  o.wait = std::chrono::seconds(wait_seconds);
  return o;
}

}  // namespace dbu::host
