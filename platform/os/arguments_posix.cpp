#include "platform/os/arguments.h"

namespace dbu::os {

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace dbu::os
