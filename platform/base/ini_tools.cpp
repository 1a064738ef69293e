// The ini reader over inih.
#include "platform/base/ini_tools.h"

#include <ini.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "component/runtime/convert.h"
#include "component/runtime/error.h"
#include "platform/base/file_system.h"

namespace dbu::platform {
namespace {

struct Search {
  const std::string* sSection = nullptr;
  const std::string* sKey = nullptr;
  std::FILE* file = nullptr;
  bool bLineCut = false;  // the line being parsed was longer than inih takes
  bool bFound = false;
  bool bFoundCut = false;
  std::string sValue;
};

// inih reads a line of at most num - 1 characters. A longer line is handed over cut, the rest of
// it skipped and the cut remembered, so that a cut value is never taken for the real one.
char* ReadLine(char* str, int num, void* stream) {
  auto* s = static_cast<Search*>(stream);
  char* line = std::fgets(str, num, s->file);
  if (line == nullptr) return nullptr;
  size_t n = std::strlen(line);
  s->bLineCut = false;
  if (n + 1 == static_cast<size_t>(num) && line[n - 1] != '\n') {
    // Skip the rest of the line; a line whose only rest is its end ("\r\n") was not cut.
    int c;
    while ((c = std::fgetc(s->file)) != EOF && c != '\n') {
      if (c != '\r') s->bLineCut = true;
    }
  }
  return line;
}

int OnValue(void* user, const char* section, const char* name, const char* value) {
  auto* s = static_cast<Search*>(user);
  if (s->bFound || !rt::EqualsNoCaseAscii(section, *s->sSection) ||
      !rt::EqualsNoCaseAscii(name, *s->sKey)) {
    return 1;
  }
  s->bFound = true;
  s->bFoundCut = s->bLineCut;
  std::string v = value;
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  s->sValue = std::move(v);
  return 1;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string IniTools::gsReadIni(const std::string& sFile, const std::string& sSection,
                                const std::string& sKey) {
  std::optional<std::filesystem::path> p = LocalPath(sFile);
  std::error_code ec;
  if (!p || p->empty() || !std::filesystem::is_regular_file(*p, ec)) return "";
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(p->c_str(), "rb"));
  if (!file) return "";
  Search search;
  search.sSection = &sSection;
  search.sKey = &sKey;
  search.file = file.get();
  // Lines that do not parse are skipped (the result only says where the first one was).
  (void)ini_parse_stream(&ReadLine, &search, &OnValue, &search);
  if (search.bFoundCut) {
    throw rt::RuntimeError(kErrPathFileAccess, "BSToolsClass.gsReadIni",
                           "The value of [" + sSection + "] " + sKey + " in '" + sFile +
                               "' is on a line too long to read");
  }
  return search.sValue;
}

}  // namespace dbu::platform
