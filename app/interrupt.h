// Stopping on SIGINT, SIGTERM and SIGHUP (on Windows: Ctrl-C, Ctrl-Break and the console closing,
// as platform/os/signals.h tells them). The first signal only asks to stop: the host says at
// once that it will stop after the running step, the running batch commits or rolls back, and the
// update stops at the start of the next build (InterruptingConsole raises run-time error 18 there,
// so the error's chain and the recorded version are those of any other stop). A second signal ends
// the process at once; the batches are atomic, so that is safe too, and a temporary file being
// written (SetCleanup) is removed first.
#pragma once

#include <memory>
#include <string>

#include "component/services/mmc_interface.h"

namespace dbu::host {

class Interrupt {
 public:
  // Installs the handlers.
  static void Install();
  // The signal that asked to stop, 0 while none did.
  static int Requested();
  // The file a second signal removes before the process ends ("" for none).
  static void SetCleanup(const std::string& path);
  // While a live view owns the terminal, the handler writes nothing: the view shows the notice
  // (TakeNotice) above its block, and a second stop only resets the terminal's colours.
  static void SetLiveView(bool live);
  // The notice that a stop was asked for, once, after the signal came ("" otherwise).
  static std::string TakeNotice();
  // While the process runs updates of its own (many databases), a second signal does not end it:
  // Second() tells, and the process ends its updates first.
  static void SetForwarding(bool forwarding);
  // The second signal, 0 while none came (only while forwarding).
  static int Second();
};

// Passes every status event and fact on; when a build is about to start (the driver's
// gBuildStarted, before the build's first status event) after a stop was asked for, raises
// run-time error 18 "User interrupt occurred" instead.
class InterruptingConsole : public MMCInterface {
 public:
  explicit InterruptingConsole(std::shared_ptr<MMCInterface> inner) : inner_(std::move(inner)) {}
  void gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) override;
  void gBuildStarted(int32_t lVersion) override;
  void gBuildSteps(int32_t lVersion, int32_t lSteps) override {
    inner_->gBuildSteps(lVersion, lSteps);
  }
  void gBuildFinished(int32_t lVersion, int32_t lTasks) override {
    inner_->gBuildFinished(lVersion, lTasks);
  }

 private:
  std::shared_ptr<MMCInterface> inner_;
};

}  // namespace dbu::host
