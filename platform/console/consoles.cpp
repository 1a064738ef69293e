// Console status objects.
#include "platform/console/consoles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "component/runtime/convert.h"
#include "component/runtime/error.h"
#include "component/services/status.h"
#include "platform/os/arguments.h"
#include "platform/os/c_file.h"
#include "platform/os/clock.h"
#include "platform/os/terminal.h"

namespace dbu::platform::console {
namespace {

// The local time down to the second, followed by the offset from UTC. The strftime pattern yields
// 19 characters, so the 40-byte buffer always has room for them and the terminator.
std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  const std::tm tm = os::LocalTime(now);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf + os::UtcOffsetText(now);  // +01:00, as the history writes it
}

// Turns an event parameter into its JSON value. Empty and Null become null, Integer and Long
// become a number through CLng, String and Date become text. A one-dimensional array becomes an
// array of its elements' text; an array of any other dimension gives []. Any other type falls
// through the switch to null.
nlohmann::ordered_json ParamJson(const rt::Variant& v) {
  switch (v.Type()) {
    case rt::VarType::Empty:
    case rt::VarType::Null:
      return nullptr;
    case rt::VarType::Integer:
    case rt::VarType::Long:
      return rt::CLng(v);
    case rt::VarType::Double:
      return v.DoubleValue();
    case rt::VarType::Boolean:
      // A Boolean is written as the number -1 or 0, not as a JSON true or false.
      return v.BoolValue() ? -1 : 0;
    case rt::VarType::String:
    case rt::VarType::Date:
      return v.StringValue();
    case rt::VarType::Array: {
      nlohmann::ordered_json a = nlohmann::ordered_json::array();
      const rt::VArray& arr = v.Arr();
      if (arr.Dimensions() == 1) {
        for (int32_t i = arr.LBound(); i <= arr.UBound(); ++i) a.push_back(rt::TextOf(arr.At(i)));
      }
      return a;
    }
  }
  return nullptr;
}

}  // namespace

// Splits only at CR LF, so a lone LF stays inside a line. The result always holds at least one
// element: "a\r\nb\r\n" gives {"a", "b", ""} and "" gives {""}.
std::vector<std::string> SourceLines(const std::string& source) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t end = source.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(source.substr(start));
      break;
    }
    lines.push_back(source.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// ---- terminal -------------------------------------------------------------------------------

TerminalConsole::TerminalConsole(std::ostream& out, int fd, int64_t builds_total, bool color,
                                 std::shared_ptr<const RunClock> clock, ProgressLabels labels)
    : block_(out, fd), color_(color), clock_(std::move(clock)) {
  // The state that FormatProgress draws from. builds_total stays fixed, while the remaining fields
  // are updated by each event and by each clock refresh.
  state_.builds_total = builds_total;
  state_.labels = std::move(labels);
}

// Stopping the ticker first ensures its redraw callback can no longer run once block_ and state_
// are destroyed.
TerminalConsole::~TerminalConsole() {
  StopTicking();
}

// Both callers hold mu_ when calling this: gSetStatusbar takes the lock itself, and the tick
// callback is handed to the ticker together with mu_. With a clock, the run time, the build time
// and the quiet spell are refreshed just before formatting, so every redraw shows current values.
void TerminalConsole::Draw() {
  if (clock_) {
    state_.elapsed = clock_->Elapsed();
    state_.build_elapsed = clock_->BuildElapsed();
    state_.quiet = clock_->SinceLastEvent();
  }
  // One column is left free: a line that fills the last column moves the cursor on its own.
  std::vector<std::string> lines = FormatProgress(state_, block_.Columns() - 1);
  std::vector<std::string> styles;
  // One style per drawn line, in order: the main line in bold, the detail line plain, both bars in
  // green. An empty styles list draws everything without escape codes.
  if (color_) styles = {"\x1b[1m", "", "\x1b[32m", "\x1b[32m"};
  block_.Draw(lines, styles);
}

// Apply folds the event into state_ and reports whether it was a log entry. builds_done is then
// taken from the clock, which counts only builds the driver has finished. A log entry is printed
// above the block before the block is redrawn beneath it.
void TerminalConsole::gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) {
  std::lock_guard lock(mu_);
  bool is_log = Apply(state_, eEvent, vParam);
  if (clock_) state_.builds_done = clock_->BuildsDone();
  if (is_log) {
    LogEntry e = ToLogEntry(vParam);
    // The entry that closes a build speaks for itself; another names its area.
    const bool closing = clock_ && clock_->FinishedBuild() >= 0;
    std::string line = e.message + "  " + e.status;
    if (!closing) line = e.area + ": " + line;
    if (closing) line += "  " + Duration(clock_->FinishedBuild(), state_.labels.decimal_point);
    if (color_ && e.status == gsStatusWarnung) line = "\x1b[33m" + line + "\x1b[0m";
    // The block is cleared first, so the log line takes its place on screen and the following Draw
    // puts the block back below it.
    block_.Clear();
    block_.Print(line);
  }
  Draw();
}

// Lines from other writers go through the same lock as the block, so they never land in the middle
// of a redraw. Once Finish has run, the block still on screen is cleared before the line is
// printed.
void TerminalConsole::Print(const std::string& line, std::ostream* to) {
  std::lock_guard lock(mu_);
  if (finished_) {
    block_.Clear();
    block_.Print(line, to);
    return;
  }
  block_.Print(line, to);
}

void TerminalConsole::StartTicking(std::chrono::milliseconds period,
                                   std::function<void()> on_tick) {
  // Each tick advances state_.tick, which drives the activity sign, and redraws the block with the
  // times refreshed.
  ticker_.Start(mu_, period, std::move(on_tick), [this] {
    ++state_.tick;
    Draw();
  });
}

void TerminalConsole::StopTicking() {
  ticker_.Stop(mu_);
}

// The ticker is stopped before mu_ is taken here, since Stop itself is handed mu_. After this
// call, no tick can redraw over what Finish leaves on screen.
void TerminalConsole::Finish(bool keep) {
  StopTicking();
  std::lock_guard lock(mu_);
  if (!keep) block_.Clear();
  finished_ = true;
}

// ---- plain ----------------------------------------------------------------------------------

void PlainConsole::gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) {
  // Only three events produce output. A main line is printed even when empty. A detail line is
  // indented by two spaces and skipped when empty. A log entry becomes "area: message  status". An
  // array parameter on the two text events prints as empty text, and every other event, such as
  // progress counts and steps, prints nothing.
  switch (eEvent) {
    case eStatusText:
      out_ << rt::TextOf(vParam.IsArray() ? rt::Variant() : vParam) << "\n";
      break;
    case eStatusDetail: {
      std::string d = rt::TextOf(vParam.IsArray() ? rt::Variant() : vParam);
      if (!d.empty()) out_ << "  " << d << "\n";
      break;
    }
    case eStatusLog: {
      LogEntry e = ToLogEntry(vParam);
      out_ << e.area << ": " << e.message << "  " << e.status << "\n";
      break;
    }
    default:
      break;
  }
}

// ---- JSON lines -----------------------------------------------------------------------------

void JsonEventsConsole::Write(const std::string& line) {
  // Every line is flushed at once, so a reader of the stream sees each event as it happens. out_
  // is checked whichever path wrote the line. Once the stream has failed, it stays bad, so ok_
  // never returns to true.
  if (print_) {
    print_(line);
  } else {
    out_ << line << "\n";
    out_.flush();
  }
  if (!out_) ok_ = false;
}

// Events during a build carry "build" with its version; events outside a build do not. Only the
// log entry that closes a build carries "seconds".
void JsonEventsConsole::gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) {
  nlohmann::ordered_json j;
  j["code"] = eEvent;
  j["param"] = ParamJson(vParam);
  if (clock_ && clock_->Build() != 0) j["build"] = clock_->Build();
  if (eEvent == eStatusLog && clock_ && clock_->FinishedBuild() >= 0) {
    j["seconds"] = std::round(clock_->FinishedBuild() * 1000) / 1000;
  }
  // The output is compact JSON (no indentation) with non-ASCII text kept as UTF-8 rather than
  // escaped. Invalid UTF-8 is replaced instead of raising an exception from dump.
  Write(j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// "version" is null when it is unknown, and "to" repeats it. "from" falls back to the version when
// it is 0, so {.version = 200122} gives from 200122. Builds are clamped at 0. Seconds are rounded
// to milliseconds, so 12.3456 becomes round(12345.6) / 1000 = 12.346. "backup" and "log" are
// written only when they are not empty.
void JsonEventsConsole::WriteResult(const RunResult& r) {
  nlohmann::ordered_json j;
  j["result"] = r.result;
  j["version"] = r.version_known ? nlohmann::ordered_json(r.version) : nlohmann::ordered_json();
  j["from"] = r.from != 0 ? r.from : r.version;
  j["to"] = j["version"];
  j["builds"] = std::max(r.builds, 0);
  j["seconds"] = std::round(r.seconds * 1000) / 1000;
  if (!r.backup.empty()) j["backup"] = r.backup;
  if (!r.log.empty()) j["log"] = r.log;
  if (r.has_error) {
    j["error"] = {
        {"number", r.number}, {"source", SourceLines(r.source)}, {"description", r.description}};
  }
  Write(j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// ---- log file -------------------------------------------------------------------------------

LogFileConsole::LogFileConsole(const std::string& path, std::shared_ptr<const RunClock> clock)
    : path_(path), clock_(std::move(clock)) {
  // Binary: the same bytes on every system, one "\n" per line.
  file_ = os::OpenCFile(path, "ab");
  // Error 75 names the path in the message. Open catches this exception and reports errno instead.
  if (file_ == nullptr) {
    throw rt::RuntimeError(75, "LogFile", "Die Protokolldatei kann nicht geöffnet werden: " + path);
  }
}

std::shared_ptr<LogFileConsole> LogFileConsole::Open(const std::string& path, std::string& reason,
                                                     std::shared_ptr<const RunClock> clock) {
  // errno is cleared first, so any value found after the catch comes from this open attempt.
  errno = 0;
  try {
    return std::make_shared<LogFileConsole>(path, std::move(clock));
  } catch (const rt::RuntimeError&) {
    reason = errno != 0 ? std::strerror(errno) : "cannot be opened";
    return nullptr;
  }
}

LogFileConsole::~LogFileConsole() {
  if (file_ != nullptr) std::fclose(file_);
}

// Because of short-circuit evaluation, escape sequences are only switched on for a real terminal
// whose TERM is not "dumb". UTF-8 output is selected in every case. Colour requires a live
// terminal and a NO_COLOR that is unset or empty.
TerminalKind DetectTerminal(int fd) {
  TerminalKind kind;
  kind.live = os::IsTerminal(fd) && os::Variable("TERM") != "dumb" && os::EnableEscapeSequences(fd);
  // Whatever the output is, its text is UTF-8.
  os::UseUtf8Output();
  kind.color = kind.live && os::Variable("NO_COLOR").empty();
  return kind;
}

void LogFileConsole::Line(const std::string& text) {
  // Each line is flushed as soon as it is written, so a full disk shows up on the line that hit
  // it. Only the first failure's reason is kept; later failures leave error_ unchanged.
  errno = 0;
  const bool written = std::fprintf(file_, "%s  %s\n", Timestamp().c_str(), text.c_str()) >= 0 &&
                       std::fflush(file_) == 0;
  if (!written && error_.empty()) {
    error_ = errno != 0 ? std::strerror(errno) : "write error";
  }
}

// Only log entries reach the file, as "area  message  status". A closing entry also gets the
// build's duration.
void LogFileConsole::gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) {
  if (eEvent != eStatusLog) return;
  LogEntry e = ToLogEntry(vParam);
  std::string line = e.area + "  " + e.message + "  " + e.status;
  if (clock_ && clock_->FinishedBuild() >= 0) line += "  " + Duration(clock_->FinishedBuild());
  Line(line);
}

}  // namespace dbu::platform::console
