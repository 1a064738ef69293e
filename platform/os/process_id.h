#pragma once
// The running program's process id, as the system shows it (ps, the task manager).

namespace dbu::os {

long CurrentProcessId();

}  // namespace dbu::os
