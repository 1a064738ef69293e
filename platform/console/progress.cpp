// Progress state and formatting.
#include "platform/console/progress.h"

#include <algorithm>

#include "component/runtime/convert.h"
#include "component/services/status.h"

namespace dbu::platform::console {
namespace {

size_t CodePoints(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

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
    case eStatusLog: {
      LogEntry e = ToLogEntry(vParam);
      if (e.area == "Datenbankupdate" && e.status == gsStatusOK) ++s.builds_done;
      return true;
    }
    default:
      return false;
  }
}

std::string FitWidth(const std::string& text, int width) {
  if (width <= 0) return {};
  if (CodePoints(text) <= static_cast<size_t>(width)) return text;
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
  int room = width - static_cast<int>(CodePoints(head) + counter.size()) - 3;  // "[", "]", " "
  if (room < 10) return FitWidth(head + counter, width);
  int64_t filled = 0;
  if (total > 0) filled = std::clamp<int64_t>(done * room / total, 0, room);
  std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(room - filled), '-') + "] ";
  return head + bar + counter;
}

std::vector<std::string> FormatProgress(const ProgressState& s, int width) {
  // A bar across a wide terminal is harder to read, not more precise.
  const int bar_width = std::min(width, kMaxBarWidth);
  return {FitWidth(s.main_line, width), FitWidth(s.detail_line, width),
          FormatBar("Gesamt", s.builds_done, s.builds_total, bar_width),
          FormatBar("Build ", s.build_done, s.build_total, bar_width)};
}

}  // namespace dbu::platform::console
