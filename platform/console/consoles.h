// The console's displays (MMCInterface implementations), each fed by RunEvents (run_events.h):
// - TerminalConsole: the two status lines, an overall bar over all pending builds and the build's
//   own bar, redrawn in place; log entries scroll above them. Honours NO_COLOR and the width.
// - PlainConsole: plain lines for pipes and files (main lines, details, log entries).
// - JsonEventsConsole: JSON Lines, one object per event, then one result object.
// - LogFileConsole: a timestamped line per log entry, plus start, end and failure lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "component/services/mmc_interface.h"
#include "platform/console/live_block.h"
#include "platform/console/progress.h"
#include "platform/console/run_events.h"
#include "platform/console/ticker.h"

namespace dbu::platform::console {

class TerminalConsole : public MMCInterface {
 public:
  // `fd` is the terminal's file descriptor (for its width); output goes to `out`. With a clock,
  // the bars show the run's and the build's time, a finished build's line how long it took, and
  // a quiet spell an activity sign.
  // `labels` are the bars' words and the decimal point of the seconds, in the user's language.
  TerminalConsole(std::ostream& out, int fd, int64_t builds_total, bool color,
                  std::shared_ptr<const RunClock> clock = nullptr, ProgressLabels labels = {});
  ~TerminalConsole() override;
  void gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) override;
  // Redraws every `period` (times, activity sign) until Finish; `on_tick` runs before each
  // redraw, on the ticker's thread, without the console's lock held.
  void StartTicking(std::chrono::milliseconds period, std::function<void()> on_tick = {});
  // A line above the live block, written to `to` (the block's own stream when null): another
  // program's lines on the same terminal never mix with the block.
  void Print(const std::string& line, std::ostream* to = nullptr);
  // Stops redrawing; the last block stays on screen, or is cleared when `keep` is false.
  void Finish(bool keep = true);
  const ProgressState& state() const { return state_; }

 private:
  void Draw();
  void StopTicking();
  LiveBlock block_;
  bool color_;
  std::shared_ptr<const RunClock> clock_;
  ProgressState state_;
  std::mutex mu_;
  Ticker ticker_;
  bool finished_ = false;
};

class PlainConsole : public MMCInterface {
 public:
  explicit PlainConsole(std::ostream& out) : out_(out) {}
  void gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) override;

 private:
  std::ostream& out_;
};

// One JSON object per event: {"code":N,"param":P}; P a number, a string, null for Empty and
// Null, or an array of strings for a log entry. A failed write (a full disk) is remembered, never
// raised: the run goes on and the host reports it.
class JsonEventsConsole : public MMCInterface, public RunListener {
 public:
  // With a clock, an event of a build carries "build" (its version), and the log entry closing a
  // build "seconds".
  explicit JsonEventsConsole(std::ostream& out, std::shared_ptr<const RunClock> clock = nullptr)
      : out_(out), clock_(std::move(clock)) {}
  void gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) override;
  // The last object: {"result":"ok","version":V,"from":F,"to":V,"builds":N,"seconds":S
  // [,"backup":B][,"log":L]}, with "error":{number, source lines, description} when the run
  // failed.
  void WriteResult(const RunResult& r);
  void RunEnded(const RunResult& r) override { WriteResult(r); }
  // Lines go through `print` instead (a terminal that draws a live block on the same screen);
  // `out` is still checked for write errors.
  void SetPrinter(std::function<void(const std::string&)> print) { print_ = std::move(print); }
  // False once a write failed.
  bool ok() const { return ok_; }

 private:
  void Write(const std::string& line);
  std::ostream& out_;
  std::shared_ptr<const RunClock> clock_;
  std::function<void(const std::string&)> print_;
  bool ok_ = true;
};

// The log file. Lines are appended and flushed one by one; a failed write (a full disk) is
// remembered with the system's reason, never raised.
class LogFileConsole : public MMCInterface {
 public:
  // Appends to `path`; raises RuntimeError 75 naming the path when it cannot be opened. With a
  // clock, a finished build's line ends with how long the build took.
  explicit LogFileConsole(const std::string& path, std::shared_ptr<const RunClock> clock = nullptr);
  // As the constructor, but answers nullptr and the system's reason instead of raising.
  static std::shared_ptr<LogFileConsole> Open(const std::string& path, std::string& reason,
                                              std::shared_ptr<const RunClock> clock = nullptr);
  ~LogFileConsole() override;
  void gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) override;
  void Line(const std::string& text);  // a timestamped line of the host (start, end, failure)
  const std::string& path() const { return path_; }
  // "" while every line was written, otherwise the system's reason for the first failure.
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  std::shared_ptr<const RunClock> clock_;
  std::FILE* file_ = nullptr;
  std::string error_;
};

// What the host's progress output goes to: a terminal that shows the live view (TERM not
// "dumb"), with colour unless NO_COLOR is set to something (no-color.org), or plain lines.
struct TerminalKind {
  bool live = false;
  bool color = false;
};
TerminalKind DetectTerminal(int fd);

// The error's source split into its lines (CR LF separated).
std::vector<std::string> SourceLines(const std::string& source);

}  // namespace dbu::platform::console
