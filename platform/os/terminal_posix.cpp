// Terminals on POSIX: the descriptor is the terminal, and a terminal reads escape sequences and
// UTF-8 as they come.
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/os/terminal.h"

namespace dbu::os {

bool IsTerminal(int fd) {
  return isatty(fd) != 0;
}

int TerminalColumns(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 0;
}

bool EnableEscapeSequences(int fd) {
  return IsTerminal(fd);
}

void UseUtf8Output() {}

}  // namespace dbu::os
