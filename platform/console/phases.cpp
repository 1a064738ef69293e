// The phases around the builds, drawn.
#include "platform/console/phases.h"

#include <exception>

#include "platform/console/progress.h"

namespace dbu::platform::console {
namespace {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void PlainPhases::Begin(const std::string& text) {
  out_ << text << " …\n";
  out_.flush();
}

TerminalPhases::TerminalPhases(std::ostream& out, int fd, char decimal_point, Now now)
    : block_(out, fd),
      out_(out),
      decimal_point_(decimal_point),
      now_(now != nullptr ? now : &SteadySeconds) {}

TerminalPhases::~TerminalPhases() {
  End(false);
}

void TerminalPhases::TickEvery(std::chrono::milliseconds period, std::function<void()> on_tick) {
  std::lock_guard lock(mu_);
  period_ = period;
  on_tick_ = std::move(on_tick);
}

void TerminalPhases::Begin(const std::string& text) {
  TerminalPhases::End(true);
  std::lock_guard lock(mu_);
  text_ = text;
  drawn_.clear();
  start_ = now_();
  done_ = 0;
  total_ = 0;
  running_ = true;
  DrawLocked();
  if (period_.count() > 0) ticker_.Start(mu_, period_, on_tick_, [this] { DrawLocked(); });
}

void TerminalPhases::Progress(int64_t done, int64_t total) {
  done_.store(done, std::memory_order_relaxed);
  total_.store(total, std::memory_order_relaxed);
}

void TerminalPhases::StopTicker() {
  ticker_.Stop(mu_);
}

void TerminalPhases::End(bool finished) {
  StopTicker();
  std::lock_guard lock(mu_);
  if (!running_) return;
  running_ = false;
  block_.Clear();
  const int width = block_.Columns() - 1;
  const std::string line =
      finished ? FormatPhaseDone(text_, now_() - start_, decimal_point_, width) : text_ + " …";
  out_ << line << "\n";
  out_.flush();
}

void TerminalPhases::Print(const std::string& line) {
  std::lock_guard lock(mu_);
  if (running_) {
    block_.Print(line);
  } else {
    out_ << line << "\n";
    out_.flush();
  }
}

void TerminalPhases::Draw() {
  std::lock_guard lock(mu_);
  DrawLocked();
}

void TerminalPhases::DrawLocked() {
  if (!running_) return;
  // One column is left free: a line that fills the last column moves the cursor on its own.
  const std::string line =
      FormatPhase(text_, done_.load(std::memory_order_relaxed),
                  total_.load(std::memory_order_relaxed), now_() - start_, block_.Columns() - 1);
  if (line == drawn_) return;
  block_.Draw({line});
  drawn_ = line;
}

Phase::Phase(PhaseDisplay* display, const std::string& text)
    : display_(display), uncaught_(std::uncaught_exceptions()) {
  if (display_ != nullptr) display_->Begin(text);
}

Phase::~Phase() {
  if (display_ != nullptr) display_->End(std::uncaught_exceptions() == uncaught_);
}

void Phase::Done() {
  if (display_ != nullptr) display_->End(true);
  display_ = nullptr;
}

}  // namespace dbu::platform::console
