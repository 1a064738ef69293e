#include <stdio.h>

#include <string>

#include "platform/os/c_file.h"
#include "platform/os/paths.h"

namespace dbu::os {

std::FILE* OpenCFile(const std::string& path, const char* mode) {
  const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(PathFromUtf8(path).c_str(), wide_mode.c_str());
}

}  // namespace dbu::os
