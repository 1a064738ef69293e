// The steps of the host's own file work (a backup, a file swapped in by create or restore) where
// a test build of the program may end the process: the crash test kills it at each one and
// checks what the next run finds. The product itself sets no watcher; a step then costs a check.
#pragma once

#include <functional>

namespace dbu::host {

// Called when the file work reaches the step `name`, "swap:linked" say.
void ReachedStep(const char* name);

// Replaces the watcher of the steps, for the rest of the process.
void SetStepWatcher(std::function<void(const char*)> watcher);

}  // namespace dbu::host
