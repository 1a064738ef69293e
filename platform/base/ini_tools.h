// The tools object's ini reader.
//
// gsReadIni reads the way the suite's ini files are read on Windows by its profile functions:
// section and key names match without regard to case and with surrounding blanks removed; only
// the first section of a name counts and the first occurrence of a key in it wins; a value is
// everything after the first '=' (a ';' inside it is part of it, no inline comments), with
// surrounding blanks and one enclosing pair of double or of single quotes removed (both ends the
// same quote); lines may be of any length;
// lines that are no "key=value" or "[section]", and lines whose first character is ';', are
// skipped. A UTF-8 byte-order mark, a UTF-16LE file (with its mark), CR LF and LF are accepted;
// a file that is not UTF-8 is read as Windows-1252, as the suite writes it. A missing file,
// section or key gives "".
#pragma once

#include <string>
#include <string_view>

#include "component/services/files.h"

namespace dbu::platform {

class IniTools final : public BSToolsClass {
 public:
  std::string gsReadIni(const std::string& sFile, const std::string& sSection,
                        const std::string& sKey) override;
};

// The value of [section] key in the ini text `content` (its bytes as read from the file), or ""
// when there is none; the rules above.
std::string ReadIniValue(std::string_view content, std::string_view section, std::string_view key);

}  // namespace dbu::platform
