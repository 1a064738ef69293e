// dbupdate: the console host (all logic lives in host.cpp).
#include <string>
#include <vector>

#include "app/host.h"
#include "platform/os/arguments.h"

int main(int argc, char** argv) {
  // The host reads its arguments as UTF-8, as every path inside the program is.
  std::vector<std::string> args = dbu::os::Arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return dbu::host::Main(static_cast<int>(args.size()), pointers.data());
}
