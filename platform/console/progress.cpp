// Progress state and formatting.
#include "platform/console/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "component/runtime/convert.h"
#include "component/services/status.h"

namespace dbu::platform::console {
size_t Columns(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

LogEntry ToLogEntry(const rt::Variant& vParam) {
  LogEntry e;
  if (!vParam.IsArray() || vParam.Arr().Dimensions() != 1) return e;
  const rt::VArray& a = vParam.Arr();
  auto text = [&a](int32_t i) {
    return i >= a.LBound() && i <= a.UBound() ? rt::TextOf(a.At(i)) : std::string();
  };
  e.area = text(a.LBound());
  e.message = text(a.LBound() + 1);
  e.status = text(a.LBound() + 2);
  return e;
}

bool Apply(ProgressState& s, int32_t eEvent, const rt::Variant& vParam) {
  switch (eEvent) {
    case eStatusInit:
      s.build_total = vParam.IsNumeric() ? static_cast<int64_t>(rt::CDbl(vParam)) : 0;
      s.build_done = 0;
      return false;
    case eStatusStep:
      ++s.build_done;
      return false;
    case eStatusText:
      s.main_line = rt::TextOf(vParam.IsArray() ? rt::Variant() : vParam);
      return false;
    case eStatusDetail:
      s.detail_line = rt::TextOf(vParam.IsArray() ? rt::Variant() : vParam);
      return false;
    case eStatusLog:
      return true;
    default:
      return false;
  }
}

std::string FitWidth(const std::string& text, int width) {
  if (width <= 0) return {};
  if (Columns(text) <= static_cast<size_t>(width)) return text;
  std::string out;
  size_t kept = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) {
      if (kept == static_cast<size_t>(width - 1)) break;
      ++kept;
    }
    out += text[i];
  }
  return out + "…";
}

std::string FormatBar(const std::string& label, int64_t done, int64_t total, int width) {
  std::string counter = std::to_string(done) + "/" + std::to_string(total);
  std::string head = label.empty() ? std::string() : label + " ";
  int room = width - static_cast<int>(Columns(head) + counter.size()) - 3;  // "[", "]", " "
  if (room < 10) return FitWidth(head + counter, width);
  int64_t filled = 0;
  if (total > 0) filled = std::clamp<int64_t>(done * room / total, 0, room);
  std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(room - filled), '-') + "] ";
  return head + bar + counter;
}

namespace {

// The last `width` columns of a text, "…" in front when cut.
std::string KeepEnd(const std::string& text, int width) {
  const size_t n = Columns(text);
  if (width <= 0) return {};
  if (n <= static_cast<size_t>(width)) return text;
  size_t skip = n - static_cast<size_t>(width - 1), seen = 0, at = 0;
  while (at < text.size() && seen < skip) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    ++seen;
  }
  return "…" + text.substr(at);
}

}  // namespace

std::vector<std::string> FormatColumns(const std::vector<std::vector<std::string>>& rows,
                                       int width) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Columns(row[c]));
  }
  size_t total = 0;
  for (size_t w : widths) total += w + 2;
  if (total >= 2) total -= 2;
  if (!widths.empty() && total > static_cast<size_t>(std::max(width, 0))) {
    const size_t over = total - static_cast<size_t>(std::max(width, 0));
    widths[0] = widths[0] > over + 8 ? widths[0] - over : std::min<size_t>(widths[0], 8);
  }
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      std::string cell = c == 0 ? KeepEnd(row[c], static_cast<int>(widths[c])) : row[c];
      if (c + 1 < row.size()) cell += std::string(widths[c] - Columns(cell) + 2, ' ');
      line += cell;
    }
    lines.push_back(FitWidth(line, width));
  }
  return lines;
}

std::string Clock(double seconds) {
  const auto total = static_cast<int64_t>(std::max(0.0, seconds));
  char buf[32];
  if (total >= 3600) {
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                  static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
  } else {
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(total / 60),
                  static_cast<long long>(total % 60));
  }
  return buf;
}

std::string Duration(double seconds, char decimal_point) {
  char buf[32];
  if (seconds < 60) {
    std::snprintf(buf, sizeof buf, "%.1f s", std::max(0.0, seconds));
    std::string text = buf;
    std::replace(text.begin(), text.end(), '.', decimal_point);
    return text;
  }
  return Clock(seconds) + " min";
}

namespace {

double SteadyNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A bar, with a time after it when there is one and room for it.
std::string TimedBar(const std::string& label, int64_t done, int64_t total, double seconds,
                     int width) {
  if (seconds < 0) return FormatBar(label, done, total, width);
  const std::string time = "  " + Clock(seconds);
  const int room = width - static_cast<int>(time.size());
  // The time only where the bar itself still fits beside it.
  std::string bar = FormatBar(label, done, total, room);
  return bar.find('[') != std::string::npos ? bar + time : FormatBar(label, done, total, width);
}

}  // namespace

RunClock::RunClock(Now now) : now_(now != nullptr ? now : &SteadyNow) {
  start_ = now_();
  last_event_ = start_;
}

void RunClock::Event() {
  last_event_ = now_();
  finished_ = -1;
}

void RunClock::BuildStarted(int32_t version) {
  build_ = version;
  build_start_ = now_();
}

void RunClock::BuildFinished() {
  if (build_start_ >= 0) finished_ = last_event_ - build_start_;
  ++builds_done_;
}

double RunClock::Elapsed() const {
  return now_() - start_;
}

double RunClock::BuildElapsed() const {
  return build_start_ < 0 ? -1 : now_() - build_start_;
}

double RunClock::SinceLastEvent() const {
  return now_() - last_event_;
}

std::vector<std::string> FormatProgress(const ProgressState& s, int width) {
  // A bar across a wide terminal is harder to read, not more precise.
  const int bar_width = std::min(width, kMaxBarWidth);
  std::string detail = s.detail_line;
  if (s.quiet >= kQuietSeconds) {
    static constexpr char kSpinner[] = "|/-\\";
    detail += std::string(detail.empty() ? "" : "  ") + kSpinner[s.tick % 4] + " " +
              std::to_string(static_cast<int64_t>(s.quiet)) + " s";
  }
  // The two bars begin in one column, whatever the labels' lengths.
  std::string overall = s.labels.overall, build = s.labels.build;
  const size_t label_width = std::max(Columns(overall), Columns(build));
  overall.append(label_width - Columns(overall), ' ');
  build.append(label_width - Columns(build), ' ');
  return {FitWidth(s.main_line, width), FitWidth(detail, width),
          TimedBar(overall, s.builds_done, s.builds_total, s.elapsed, bar_width),
          TimedBar(build, s.build_done, s.build_total, s.build_elapsed, bar_width)};
}

std::string FormatPhase(const std::string& text, int64_t done, int64_t total, double seconds,
                        int width) {
  std::string tail = "  ";
  if (total > 0) {
    tail += std::to_string(std::clamp<int64_t>(done * 100 / total, 0, 100)) + " %  ";
  }
  tail += Clock(seconds);
  const int room = width - static_cast<int>(Columns(tail));
  // The text keeps a few columns at least; below that the whole line is cut instead.
  if (room < 8) return FitWidth(text + " …" + tail, width);
  return FitWidth(text + " …", room) + tail;
}

std::string FormatPhaseDone(const std::string& text, double seconds, char decimal_point,
                            int width) {
  const std::string tail = "  " + Duration(seconds, decimal_point);
  const int room = width - static_cast<int>(Columns(tail));
  if (room < 8) return FitWidth(text + tail, width);
  return FitWidth(text, room) + tail;
}

}  // namespace dbu::platform::console
