// Terminals on Windows: a descriptor of the C run time stands for a handle, and the handle is a
// console when the console answers for it (GetConsoleMode). A redirected stream (file, pipe,
// the NUL device) is no console, whatever _isatty says about character devices.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/os/terminal.h"

namespace dbu::os {
namespace {

HANDLE ConsoleHandle(int fd) {
  const intptr_t h = _get_osfhandle(fd);
  if (h == -1 || h == -2) return nullptr;  // -2: the descriptor has no stream behind it
  DWORD mode = 0;
  if (GetConsoleMode(reinterpret_cast<HANDLE>(h), &mode) == 0) return nullptr;
  return reinterpret_cast<HANDLE>(h);
}

}  // namespace

bool IsTerminal(int fd) {
  return ConsoleHandle(fd) != nullptr;
}

int TerminalColumns(int fd) {
  HANDLE h = ConsoleHandle(fd);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (h == nullptr || GetConsoleScreenBufferInfo(h, &info) == 0) return 0;
  // The window's width, not the buffer's: the buffer is often far wider than what is shown.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 0;
}

bool EnableEscapeSequences(int fd) {
  HANDLE h = ConsoleHandle(fd);
  if (h == nullptr) return false;
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode) == 0) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  // Consoles before Windows 10 refuse the flag: they would print the sequences as text.
  return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void UseUtf8Output() {
  // The bytes written arrive as written: no carriage return put before each line end, so the
  // output, the events and the log read the same as on Linux.
  static const bool binary = [] {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return true;
  }();
  (void)binary;
  // The code page belongs to the console, which outlives the program: the one it had comes back
  // at the end, for the programs that run in the same window after this one.
  static const UINT before = [] {
    const UINT cp = GetConsoleOutputCP();
    if (cp != 0 && cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) != 0) {
      std::atexit([] { SetConsoleOutputCP(before); });
    }
    return cp;
  }();
}

}  // namespace dbu::os
