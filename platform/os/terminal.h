#pragma once
// The terminal a stream is shown on: whether there is one, how wide it is, and getting it ready
// for what the live view writes (escape sequences, UTF-8). Streams are named by the C run time's
// descriptor numbers (kStdout, kStderr), which both systems share.

namespace dbu::os {

constexpr int kStdout = 1;
constexpr int kStderr = 2;

// True when `fd` is an interactive terminal (a console window on Windows), false for a file, a
// pipe or a descriptor that is not open.
bool IsTerminal(int fd);

// The terminal's width in columns; 0 when `fd` is no terminal or the width cannot be told.
int TerminalColumns(int fd);

// Makes the terminal on `fd` draw escape sequences (cursor moves, colours) rather than print
// them: nothing to do on POSIX terminals; on Windows the console's virtual-terminal processing
// is turned on. False when `fd` is no terminal or the console cannot do it: the caller then
// writes plain lines, as into a pipe.
bool EnableEscapeSequences(int fd);

// Makes text written to the console arrive as the UTF-8 it is: nothing to do on POSIX (the
// terminal decodes the bytes); on Windows the console's output code page becomes UTF-8, and
// stdout and stderr write their bytes unchanged (no carriage return added before a line end).
// Harmless without a console; once at the start of the program.
void UseUtf8Output();

}  // namespace dbu::os
