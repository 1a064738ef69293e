// The ini reader: a line scanner with the Windows profile functions' rules (see ini_tools.h).
#include "platform/base/ini_tools.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>

#include "component/runtime/convert.h"
#include "component/runtime/unicode.h"
#include "platform/base/file_system.h"

namespace dbu::platform {
namespace {

std::string_view TrimBlanks(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The file's text as UTF-8, whatever of the encodings the suite's files come in.
std::string AsUtf8(std::string_view bytes) {
  auto span = [](std::string_view s) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  if (bytes.starts_with("\xFF\xFE")) return rt::FromUtf16Le(span(bytes.substr(2)));
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (rt::IsUtf8(bytes)) return std::string(bytes);
  return rt::FromWindows1252(span(bytes));
}

}  // namespace

std::string ReadIniValue(std::string_view content, std::string_view section, std::string_view key) {
  const std::string text = AsUtf8(content);
  const std::string_view wanted_section = TrimBlanks(section);
  const std::string_view wanted_key = TrimBlanks(key);
  enum { Before, Inside, After } state = Before;
  std::string_view rest = text;
  while (!rest.empty() && state != After) {
    const size_t end = rest.find('\n');
    const std::string_view line = TrimBlanks(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      if (close == std::string_view::npos) continue;  // no section line, and no key either
      // Only the first section of the name is read: the next section line ends it.
      if (state == Inside) {
        state = After;
      } else if (rt::EqualsNoCaseAscii(TrimBlanks(line.substr(1, close - 1)), wanted_section)) {
        state = Inside;
      }
      continue;
    }
    if (state != Inside) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!rt::EqualsNoCaseAscii(TrimBlanks(line.substr(0, eq)), wanted_key)) continue;
    std::string_view value = TrimBlanks(line.substr(eq + 1));
    // One enclosing pair of the same quote, double or single, goes; a lone or mixed quote stays.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return "";
}

std::string IniTools::gsReadIni(const std::string& sFile, const std::string& sSection,
                                const std::string& sKey) {
  std::optional<std::filesystem::path> p = LocalPath(sFile);
  std::error_code ec;
  if (!p || p->empty() || !std::filesystem::is_regular_file(*p, ec)) return "";
  std::ifstream in(*p, std::ios::binary);
  if (!in) return "";
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ReadIniValue(content, sSection, sKey);
}

}  // namespace dbu::platform
