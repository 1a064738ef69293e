// Where the system has no pseudo-terminals (Windows): a child asked for on one is not started, and
// a stop reaches a child only as Ctrl-Break through the console the test shares with it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "testing/child_process.h"

namespace dbu::testing {

ChildResult RunOnTerminal(std::vector<std::string> /*argv*/, std::vector<std::string> /*vars*/,
                          const ChildOptions& /*options*/) {
  ChildResult result;
  result.err = "no pseudo-terminal on this system: the child was not started";
  return result;
}

void StopOnTerminal(pid_t /*pid*/, int /*stop*/) {}

bool MakeFifo(const std::string& /*path*/) {
  return false;
}

void ReadFifoLines(const std::string& /*path*/, pid_t /*pid*/,
                   const std::function<void(const std::string& line)>& /*on_line*/) {}

bool MakeSmallPipe(int ends[2]) {
  return _pipe(ends, 4096, _O_BINARY | _O_NOINHERIT) == 0;
}

bool MountSmallDisk(const std::string& /*at*/, const std::string& /*size*/) {
  return false;
}

void UnmountSmallDisk(const std::string& /*at*/) {}

FolderWatch::FolderWatch(const std::string& /*dir*/) {}
FolderWatch::~FolderWatch() = default;
std::vector<std::string> FolderWatch::Changes() const {
  return {};
}

std::string WhyNoTerminal() {
  return "no pseudo-terminal on Windows: a console's live view is tested by os_tests' terminal "
         "cases";
}

std::string WhyNoOrderlyStop() {
  if (GetConsoleWindow() == nullptr) {
    return "no console: Ctrl-Break, the one stop Windows passes on to a child, travels through "
           "the console the test shares with it";
  }
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    return "wine passes no Ctrl-Break to a child's console process group "
           "(GenerateConsoleCtrlEvent), so a stop ends the child at once instead";
  }
  return {};
}

}  // namespace dbu::testing
