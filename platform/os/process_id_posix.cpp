/*
 * Returns getpid's id as a long, the id ps shows.
 */
#include <unistd.h>

#include "platform/os/process_id.h"

namespace dbu::os {

long CurrentProcessId() {
  return static_cast<long>(getpid());
}

}  // namespace dbu::os
