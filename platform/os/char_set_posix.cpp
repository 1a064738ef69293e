#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <initializer_list>

#include "platform/os/char_set.h"

namespace dbu::os {

bool EnsureUtf8CharacterSet() {
  auto utf8 = [] {
    const char* cs = nl_langinfo(CODESET);
    return cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
  };
  if (utf8()) return true;
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr && utf8()) return true;
  }
  return false;
}

}  // namespace dbu::os
