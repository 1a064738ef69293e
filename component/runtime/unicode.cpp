// UTF-8 encoding and the conversions from Windows-1252 and UTF-16LE.
#include "component/runtime/unicode.h"

namespace dbu::rt {
namespace {

// Unicode code points of the bytes 0x80 to 0x9F; every other byte is its own code point.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::optional<char32_t> NextUtf8(std::string_view text, size_t& at) {
  if (at >= text.size()) return std::nullopt;
  const auto b = static_cast<uint8_t>(text[at]);
  if (b < 0x80) {
    ++at;
    return char32_t{b};
  }
  size_t n;
  char32_t c, min;
  if ((b & 0xE0) == 0xC0) {
    n = 1, c = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 2, c = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 3, c = b & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (at + n >= text.size()) return std::nullopt;  // cut short
  for (size_t k = 1; k <= n; ++k) {
    const auto cont = static_cast<uint8_t>(text[at + k]);
    if ((cont & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (cont & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  at += n + 1;
  return c;
}

bool IsUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (!NextUtf8(text, at)) return false;
  }
  return true;
}

std::string FromWindows1252(std::span<const uint8_t> bytes) {
  std::string s;
  s.reserve(bytes.size() + bytes.size() / 8);
  // Scripts are nearly all ASCII, which stays as it is: copied a run at a time.
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t run = i;
    while (i < bytes.size() && bytes[i] < 0x80) ++i;
    s.append(reinterpret_cast<const char*>(bytes.data()) + run, i - run);
    if (i == bytes.size()) break;
    const uint8_t b = bytes[i];
    AppendUtf8(s, b <= 0x9F ? kHighControls[b - 0x80] : char32_t{b});
  }
  return s;
}

std::string FromUtf16Le(std::span<const uint8_t> bytes) {
  std::string s;
  s.reserve(bytes.size());
  const size_t units = bytes.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    char32_t u = bytes[2 * i] | (char32_t{bytes[2 * i + 1]} << 8);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char32_t low = bytes[2 * i + 2] | (char32_t{bytes[2 * i + 3]} << 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(s, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(s, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
  }
  if (bytes.size() % 2 != 0) AppendUtf8(s, kReplacement);
  return s;
}

}  // namespace dbu::rt
