/*
 * Returns GetCurrentProcessId as a long, the task manager's id.
 */
#include <windows.h>

#include "platform/os/process_id.h"

namespace dbu::os {

long CurrentProcessId() {
  return static_cast<long>(GetCurrentProcessId());
}

}  // namespace dbu::os
