#include "platform/os/c_file.h"

namespace dbu::os {

std::FILE* OpenCFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

}  // namespace dbu::os
