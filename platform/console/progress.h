// What the console shows of an update, as pure functions: the state that the status events build
// up, and its rendering as lines of a given width. The terminal console only draws these lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "component/runtime/variant.h"

namespace dbu::platform::console {

struct ProgressState {
  std::string main_line;     // code 2
  std::string detail_line;   // code 3
  int64_t build_total = 0;   // code 0: steps of the current build
  int64_t build_done = 0;    // code 1
  int64_t builds_total = 0;  // pending builds, from plTasks
  int64_t builds_done = 0;   // finished builds (the driver's "--> OK" log entries)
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

// The block the terminal draws: main line, detail line, overall bar, build bar; each line cut to
// `width` columns (UTF-8 aware), the bars to at most kMaxBarWidth.
inline constexpr int kMaxBarWidth = 72;
std::vector<std::string> FormatProgress(const ProgressState& state, int width);

// Cuts a UTF-8 text to at most `width` columns (one column per code point), ending in "…" when cut.
std::string FitWidth(const std::string& text, int width);

}  // namespace dbu::platform::console
