// The work around the builds that takes its time with no build to show: the check of the file's
// pages, the backup copy, a conversion, the data of a new database. On a terminal a phase is one
// line redrawn in place (how far it is where its size is known, the time since it began) that
// stays as a line with the phase's time; in a pipe or a file it is one plain line as it begins.
// The phases are for people only: never in the JSON events or the log.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "platform/console/live_block.h"
#include "platform/console/ticker.h"

namespace dbu::platform::console {

class PhaseDisplay {
 public:
  virtual ~PhaseDisplay() = default;
  // A phase begins: what is done to what ("Checking /srv/praxis.db"), in the user's language.
  // A phase still running ends first.
  virtual void Begin(const std::string& text) = 0;
  // How far the running phase is, in units of its own (pages, rows). From the working thread as
  // often as it likes: it only stores the numbers, the drawing keeps its own pace.
  virtual void Progress(int64_t /*done*/, int64_t /*total*/) {}
  // The running phase is over; `finished` is false when a failure or a stop ended it.
  virtual void End(bool finished) = 0;
};

// One line per phase, as it begins: "Checking /srv/praxis.db …".
class PlainPhases : public PhaseDisplay {
 public:
  explicit PlainPhases(std::ostream& out) : out_(out) {}
  void Begin(const std::string& text) override;
  void End(bool /*finished*/) override {}

 private:
  std::ostream& out_;
};

// The running phase as a live line at the bottom of the terminal ("… 45 %  0:03", or the time
// alone), redrawn by a ticker of its own when its line changed; a finished phase stays as
// "text  0.4 s", one that failed as its plain line.
class TerminalPhases : public PhaseDisplay {
 public:
  using Now = double (*)();
  // `fd` is the terminal's file descriptor (for its width); `decimal_point` that of the seconds a
  // person reads; `now` gives seconds on a monotonic clock (steady_clock when null).
  TerminalPhases(std::ostream& out, int fd, char decimal_point = '.', Now now = nullptr);
  ~TerminalPhases() override;
  // From the next phase on, the line is redrawn every `period` while a phase runs; `on_tick` runs
  // before each redraw on the ticker's thread, without the display's lock (a line to Print).
  void TickEvery(std::chrono::milliseconds period, std::function<void()> on_tick = {});
  void Begin(const std::string& text) override;
  void Progress(int64_t done, int64_t total) override;
  void End(bool finished) override;
  // A line above the running phase's (or on its own when none runs).
  void Print(const std::string& line);
  // Redraws the running phase's line when it changed (the ticker does so every period).
  void Draw();

 private:
  void DrawLocked();
  void StopTicker();
  LiveBlock block_;
  std::ostream& out_;
  char decimal_point_;
  Now now_;
  std::chrono::milliseconds period_{0};
  std::function<void()> on_tick_;
  std::mutex mu_;
  Ticker ticker_;
  bool running_ = false;
  std::string text_, drawn_;
  double start_ = 0;
  std::atomic<int64_t> done_{0}, total_{0};
};

// One phase while the object lives, on `display` (nothing when null): it ends as finished with
// Done() or when its scope closes normally, as not finished when an exception leaves the scope.
class Phase {
 public:
  Phase(PhaseDisplay* display, const std::string& text);
  ~Phase();
  Phase(const Phase&) = delete;
  Phase& operator=(const Phase&) = delete;
  void Progress(int64_t done, int64_t total) const {
    if (display_ != nullptr) display_->Progress(done, total);
  }
  void Done();

 private:
  PhaseDisplay* display_;
  int uncaught_;
};

}  // namespace dbu::platform::console
