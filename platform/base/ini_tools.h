// The tools object's ini reader, over the inih library.
//
// gsReadIni reads the way the suite's ini files are read on Windows: section and key names match
// without regard to case, the first occurrence of a key wins, surrounding blanks and double quotes
// are removed, and lines that are no "key=value" or "[section]" are skipped. A missing file,
// section or key gives "". A value on a line longer than the parser's line limit is refused
// (error 75 naming file, section and key) rather than read cut short.
#pragma once

#include <string>

#include "component/services/files.h"

namespace dbu::platform {

class IniTools final : public BSToolsClass {
 public:
  std::string gsReadIni(const std::string& sFile, const std::string& sSection,
                        const std::string& sKey) override;
};

}  // namespace dbu::platform
