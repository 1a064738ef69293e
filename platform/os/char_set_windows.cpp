#include <windows.h>

#include "platform/os/char_set.h"

namespace dbu::os {

bool EnsureUtf8CharacterSet() {
  return GetACP() == CP_UTF8;
}

}  // namespace dbu::os
