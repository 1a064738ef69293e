// CDBUpdate_SQL: the division whose work for a build is that build's embedded SQL script.
#pragma once

#include <memory>
#include <string>

#include "component/divisions/division.h"

namespace dbu {

class CDBUpdate_SQL : public CSQLDivisionBase {
 public:
  explicit CDBUpdate_SQL(std::shared_ptr<Platform> oPlatform);
  int32_t plTasksBuild(const std::string& sVersion, bool bCheckOnly) override;
  void gUpdateBuild(const std::string& sVersion) override;
};

}  // namespace dbu
