#pragma once
// What starting a child means on POSIX beyond process.h, shared by every place that spawns one
// (os::Child and the tests' child on a pseudo-terminal).
#include <spawn.h>

namespace dbu::os {

// Sets `attributes` so the child starts as a shell starts a program from a terminal: SIGINT,
// SIGTERM and SIGPIPE at their defaults and no signal blocked, whatever this process set for
// itself. Returns the spawn flags that make it so, for posix_spawnattr_setflags.
short DefaultSignalsInChild(posix_spawnattr_t& attributes);

}  // namespace dbu::os
