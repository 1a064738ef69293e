#include <signal.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/os/signals.h"

namespace dbu::os {
namespace {

void (*g_handler)(int) = nullptr;

void OnSignal(int sig) {
  if (g_handler != nullptr) g_handler(sig);
}

}  // namespace

void OnStop(void (*handler)(int stop)) {
  g_handler = handler;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

void EndByStop(int stop) {
  signal(stop, SIG_DFL);
  // Inside the handler the signal is blocked: let it through, so it ends the process right here.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, stop);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(stop);
  _exit(128 + stop);  // a signal that does not end the process by default
}

void DieNow() {
  kill(getpid(), SIGKILL);
  _exit(128 + SIGKILL);
}

void IgnoreBrokenPipe() {
  signal(SIGPIPE, SIG_IGN);
}

void WriteError(const char* text, std::size_t size) {
  (void)!write(STDERR_FILENO, text, size);
}

void RemoveFileNow(const char* utf8_path) {
  unlink(utf8_path);
}

}  // namespace dbu::os
