// CDBUpdate_KOrg: the division updater (see cdbupdate_korg.cpp for its builds).
#pragma once

#include <memory>

#include "component/divisions/division.h"

namespace dbu {

class CDBUpdate_KOrg : public CDivision {
 public:
  explicit CDBUpdate_KOrg(std::shared_ptr<Platform> oPlatform);
};

}  // namespace dbu
