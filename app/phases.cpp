// The host's display of the phases before the builds.
#include "app/phases.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include "app/i18n.h"
#include "app/interrupt.h"
#include "platform/console/consoles.h"
#include "platform/os/terminal.h"

namespace dbu::host {
namespace {

namespace console = platform::console;

// The live line owns the terminal while a phase runs: a stop asked for meanwhile is announced
// above it, as above the update's live view, never into it.
class LivePhases : public console::TerminalPhases {
 public:
  LivePhases() : TerminalPhases(std::cerr, os::kStderr, DecimalPoint()) {
    // At most ten redraws a second, and only of a line that changed.
    TickEvery(std::chrono::milliseconds(100), [this] {
      if (std::string notice = Interrupt::TakeNotice(); !notice.empty()) Print(notice);
    });
  }
  void Begin(const std::string& text) override {
    Interrupt::SetLiveView(true);
    TerminalPhases::Begin(text);
  }
  void End(bool finished) override {
    TerminalPhases::End(finished);
    Interrupt::SetLiveView(false);
    if (std::string notice = Interrupt::TakeNotice(); !notice.empty()) std::cerr << notice << "\n";
  }
};

}  // namespace

std::shared_ptr<console::PhaseDisplay> PhasesOnStderr(bool quiet) {
  if (quiet) return nullptr;
  if (console::DetectTerminal(os::kStderr).live) return std::make_shared<LivePhases>();
  return std::make_shared<console::PlainPhases>(std::cerr);
}

std::string Megabytes(int64_t bytes) {
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (mb >= 10) return Tr("{} MB", static_cast<int64_t>(std::llround(mb)));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", mb);
  std::string text = buf;
  for (char& c : text) {
    if (c == '.') c = DecimalPoint();
  }
  return Tr("{} MB", text);
}

}  // namespace dbu::host
