// Stop handling: a flag set by the handler, read by the host between steps.
#include "app/interrupt.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#include "app/i18n.h"
#include "component/runtime/error.h"
#include "platform/os/signals.h"

namespace dbu::host {
namespace {

volatile sig_atomic_t g_requested = 0;
volatile sig_atomic_t g_live_view = 0;
volatile sig_atomic_t g_notice_due = 0;
volatile sig_atomic_t g_forwarding = 0;
volatile sig_atomic_t g_second = 0;
constexpr const char* kNotice =
    Msg("dbupdate: stopping after the running step (press Ctrl-C again to stop at once)");
// The notice in the user's language, translated before any handler can run.
char g_notice[512] = {};
size_t g_notice_size = 0;
// The temporary file a second signal removes; written only while no signal handler runs on it.
char g_cleanup[4096] = {};

void RemoveCleanup() {
  if (g_cleanup[0] == '\0') return;
  os::RemoveFileNow(g_cleanup);
  char companion[sizeof g_cleanup + 16];
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const size_t n = std::strlen(g_cleanup);
    std::memcpy(companion, g_cleanup, n);
    std::memcpy(companion + n, suffix, std::strlen(suffix) + 1);
    os::RemoveFileNow(companion);
  }
}

void OnSignal(int sig) {
  if (g_requested != 0 && g_forwarding != 0) {
    g_second = sig;  // the owner of the updates ends them, then itself
    return;
  }
  if (g_requested != 0) {
    // The second stop: at once.
    RemoveCleanup();
    if (g_live_view != 0) {
      static const char kReset[] = "\x1b[0m\n";
      os::WriteError(kReset, sizeof kReset - 1);
    }
    os::EndByStop(sig);
  }
  g_requested = sig;
  if (g_live_view != 0) {
    g_notice_due = 1;
    return;
  }
  os::WriteError("\n", 1);
  os::WriteError(g_notice, g_notice_size);
  os::WriteError("\n", 1);
}

}  // namespace

void Interrupt::Install() {
  const char* notice = T(kNotice);
  g_notice_size = std::min(std::strlen(notice), sizeof g_notice - 1);
  std::memcpy(g_notice, notice, g_notice_size);
  g_notice[g_notice_size] = '\0';
  os::OnStop(OnSignal);
}

void Interrupt::SetForwarding(bool forwarding) {
  g_forwarding = forwarding ? 1 : 0;
}

int Interrupt::Second() {
  return g_second;
}

void Interrupt::SetLiveView(bool live) {
  g_live_view = live ? 1 : 0;
}

std::string Interrupt::TakeNotice() {
  if (g_notice_due == 0) return "";
  g_notice_due = 0;
  return std::string(g_notice, g_notice_size);
}

int Interrupt::Requested() {
  return g_requested;
}

void Interrupt::SetCleanup(const std::string& path) {
  const size_t n = std::min(path.size(), sizeof g_cleanup - 1);
  g_cleanup[0] = '\0';  // never a half-written name while a handler may read it
  std::memcpy(g_cleanup + 1, path.data() + (n > 0 ? 1 : 0), n > 0 ? n - 1 : 0);
  g_cleanup[n] = '\0';
  if (n > 0) g_cleanup[0] = path[0];
}

void InterruptingConsole::gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) {
  inner_->gSetStatusbar(eEvent, vParam);
}

void InterruptingConsole::gBuildStarted(int32_t lVersion) {
  if (Interrupt::Requested() != 0) {
    throw rt::RuntimeError(rt::vbErrUserInterrupt, "dbupdate",
                           std::string(rt::DescriptionOf(rt::vbErrUserInterrupt)));
  }
  inner_->gBuildStarted(lVersion);
}

}  // namespace dbu::host
