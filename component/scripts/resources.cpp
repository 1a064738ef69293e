// Lookup of the embedded resources and the Windows-1252 decoder.
#include "component/scripts/resources.h"

#include "component/runtime/convert.h"

namespace dbu::res {
namespace {

// Unicode code points of the bytes 0x80 to 0x9F; every other byte is its own code point.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

void AppendUtf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::optional<std::span<const uint8_t>> gFindResource(std::string_view sType,
                                                      std::string_view sName, int32_t lLanguage) {
  for (const Resource& r : gaResources()) {
    if (r.lLanguage == lLanguage && rt::EqualsNoCaseAscii(r.sType, sType) &&
        rt::EqualsNoCaseAscii(r.sName, sName)) {
      return r.aBytes;
    }
  }
  return std::nullopt;
}

std::string gsFromWindows1252(std::span<const uint8_t> aBytes) {
  std::string s;
  s.reserve(aBytes.size() + aBytes.size() / 8);
  for (uint8_t b : aBytes) {
    AppendUtf8(s, b >= 0x80 && b <= 0x9F ? kHighControls[b - 0x80] : char32_t{b});
  }
  return s;
}

}  // namespace dbu::res
