// dbupdate, the console host: create, status, update, demo and restore. Exit codes: see
// host_error.h.
#pragma once

#include <functional>

#include "platform/sqlite/sqlite_session.h"

namespace dbu::host {

// What the program that runs the host gives it besides the command line; the product's own
// program gives nothing.
struct HostOptions {
  // Called with the options of every SQLite session the host opens on a file, before it is
  // opened: a test build of the program watches its sessions through it (the crash test ends the
  // process after a chosen statement). The target's own settings (the wait) are set already.
  std::function<void(platform::SqliteSession::Options&)> sqlite_session;
  // Called when the host's own file work (a backup, a file swapped in by create or restore)
  // reaches a step, "swap:renamed" say: the crash test ends the process at each one and checks
  // what the next run finds. A step costs a check when nothing watches.
  std::function<void(const char*)> file_step;

  void ReachedStep(const char* name) const {
    if (file_step) file_step(name);
  }
};

int Main(int argc, char** argv, const HostOptions& options = {});

}  // namespace dbu::host
