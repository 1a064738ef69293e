#include <windows.h>

#include "platform/os/signals.h"

namespace dbu::os {
namespace {

void (*volatile g_handler)(int) = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  int stop = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      stop = kStopInterrupt;
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      stop = kStopHangup;
      break;
    default:
      return FALSE;
  }
  if (g_handler != nullptr) g_handler(stop);
  // For the console closing, logoff and shutdown Windows ends the process as soon as this
  // returns (or after its grace period): the program gets that time for its orderly stop.
  if (stop == kStopHangup) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void OnStop(void (*handler)(int stop)) {
  g_handler = handler;
  // Ctrl-C stays as the process was started with it: a child started in a console process group
  // of its own ignores the terminal's Ctrl-C, and gets the stop its parent passes on as
  // Ctrl-Break.
  SetConsoleCtrlHandler(OnControl, TRUE);
}

void EndByStop(int stop) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(128 + stop));
  ExitProcess(static_cast<UINT>(128 + stop));
}

void DieNow() {
  TerminateProcess(GetCurrentProcess(), 128 + kStopKill);
  ExitProcess(128 + kStopKill);
}

void IgnoreBrokenPipe() {}

void WriteError(const char* text, std::size_t size) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(size), &written, nullptr);
}

void RemoveFileNow(const char* utf8_path) {
  wchar_t wide[4096];
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8_path, -1, wide, 4096);
  if (n > 0) DeleteFileW(wide);
}

}  // namespace dbu::os
