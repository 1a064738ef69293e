#pragma once
// The requests to stop from outside, and ending the process at once.
//
// POSIX: SIGINT, SIGTERM and SIGHUP through sigaction. Windows: the console's control events
// through SetConsoleCtrlHandler: Ctrl-C and Ctrl-Break ask as SIGINT does, the console closing,
// logoff and shutdown as SIGHUP does. The stops carry their POSIX numbers on every system, so an
// exit code 128 + stop (130 for Ctrl-C) means the same everywhere.
#include <cstddef>

namespace dbu::os {

inline constexpr int kStopHangup = 1;      // SIGHUP
inline constexpr int kStopInterrupt = 2;   // SIGINT
inline constexpr int kStopKill = 9;        // SIGKILL
inline constexpr int kStopTerminate = 15;  // SIGTERM

// Calls `handler(stop)` for every request to stop from now on. POSIX: in a signal handler, so the
// handler does only what is safe there (a flag, the functions below). Windows: on a thread of the
// system's.
void OnStop(void (*handler)(int stop));

// Ends the process at once as the stop itself would have: POSIX with the signal at its default
// (the parent sees the signal); Windows with exit code 128 + stop. Safe in the handler.
[[noreturn]] void EndByStop(int stop);

// Ends the process at once, as a power cut would: nothing flushed, nothing removed (SIGKILL;
// TerminateProcess). For tests of what survives.
[[noreturn]] void DieNow();

// A write to a reader that went away (a pipe) is an error the writer sees, not the end of the
// process (POSIX ignores SIGPIPE; Windows has nothing to do).
void IgnoreBrokenPipe();

// Writes to standard error without buffering; safe in the handler.
void WriteError(const char* text, std::size_t size);

// Removes the file named in UTF-8 (best effort); safe in the handler.
void RemoveFileNow(const char* utf8_path);

}  // namespace dbu::os
