// What the console shows of an update, as pure functions: the state that the status events build
// up, and its rendering as lines of a given width. The terminal console only draws these lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "component/runtime/variant.h"

namespace dbu::platform::console {

// The words and the number style of the live view, in the user's language: the host translates
// them (this layer has no catalogue). The labels are padded to one width.
struct ProgressLabels {
  std::string overall = "Total";  // the bar of all builds
  std::string build = "Build";    // the bar of the current build
  char decimal_point = '.';       // in the seconds shown to a person ("0,4 s" in German)
};

struct ProgressState {
  std::string main_line;     // code 2
  std::string detail_line;   // code 3
  int64_t build_total = 0;   // code 0: steps of the current build
  int64_t build_done = 0;    // code 1
  int64_t builds_total = 0;  // pending builds, from plTasks
  int64_t builds_done = 0;   // finished builds (RunClock::BuildsDone)
  // Times in seconds, set before each drawing; a negative time is not shown.
  double elapsed = -1;        // since the run started
  double build_elapsed = -1;  // since the current build started
  double quiet = 0;           // since the last event: one statement that runs long
  int tick = 0;               // frame of the activity sign
  ProgressLabels labels;
};

// From this long without an event, the detail line shows that work goes on.
inline constexpr double kQuietSeconds = 2.0;

// "0:07", "12:30", "1:02:03".
std::string Clock(double seconds);
// "0.4 s", "12.0 s", "3:05 min"; with ',' as `decimal_point` "0,4 s".
std::string Duration(double seconds, char decimal_point = '.');

// The times and the place of a run, kept by RunEvents from the status events and the driver's
// facts: when it started, which build runs since when, when the last event came, how long the
// build that just finished took and how many builds finished.
class RunClock {
 public:
  using Now = double (*)();
  // `now` gives seconds on a monotonic clock (steady_clock when null).
  explicit RunClock(Now now = nullptr);
  // A status event came; a finished build's time stays only with the entry that closes it.
  void Event();
  // The build of `version` begins.
  void BuildStarted(int32_t version);
  // The entry closing the current build came: its time is taken and it counts as done.
  void BuildFinished();
  // After the closing entry: no build runs until the next begins.
  void BuildClosed() { build_ = 0; }
  double Elapsed() const;
  double BuildElapsed() const;  // -1 before the first build
  double SinceLastEvent() const;
  // With the entry that closes a build: how long that build took (else -1).
  double FinishedBuild() const { return finished_; }
  // The version of the build running (200103), 0 between builds.
  int32_t Build() const { return build_; }
  // Builds finished so far.
  int64_t BuildsDone() const { return builds_done_; }

 private:
  Now now_;
  double start_, build_start_ = -1, last_event_, finished_ = -1;
  int32_t build_ = 0;
  int64_t builds_done_ = 0;
};

// A log entry (code 5) as its three texts; empty texts where the parameter is no such array.
struct LogEntry {
  std::string area, message, status;
};
LogEntry ToLogEntry(const rt::Variant& vParam);

// Applies one gSetStatusbar event to the state. Returns true when the event is a log entry.
bool Apply(ProgressState& state, int32_t eEvent, const rt::Variant& vParam);

// "[#####-----]  12/22" fitted into `width` columns (at least the counter is shown; a bar needs
// 10 columns). Counts above the total are shown as they are, the bar is full.
std::string FormatBar(const std::string& label, int64_t done, int64_t total, int width);

// The block the terminal draws: main line, detail line (with an activity sign and the seconds
// since the last event once it is quiet for kQuietSeconds), overall bar with the run's time,
// build bar with the build's time; each line cut to `width` columns (UTF-8 aware), the bars to at
// most kMaxBarWidth.
inline constexpr int kMaxBarWidth = 72;
std::vector<std::string> FormatProgress(const ProgressState& state, int width);

// A phase before the builds (a check, a copy, the demo data) as its live line: the text and
// "…", then how far it is ("45 %") where its size is known (`total` above 0), and the time since
// it began ("0:07"); the text gives way first when the line does not fit `width` columns.
std::string FormatPhase(const std::string& text, int64_t done, int64_t total, double seconds,
                        int width);
// The line a finished phase leaves: the text and how long it took ("… bak (12 MB)  0.4 s").
std::string FormatPhaseDone(const std::string& text, double seconds, char decimal_point, int width);

// Rows of cells as aligned lines (two blanks between columns), every line at most `width`
// columns: when they do not fit, the first column (names, usually the longest) gives way first,
// keeping its end ("…/praxis/praxis.db"), then the lines are cut.
std::vector<std::string> FormatColumns(const std::vector<std::vector<std::string>>& rows,
                                       int width);

// The columns a UTF-8 text takes on the terminal (one per code point).
size_t Columns(const std::string& text);

// Cuts a UTF-8 text to at most `width` columns (one column per code point), ending in "…" when cut.
std::string FitWidth(const std::string& text, int width);

}  // namespace dbu::platform::console
