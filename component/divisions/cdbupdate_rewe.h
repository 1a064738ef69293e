// CDBUpdate_Rewe: the division updater (see cdbupdate_rewe.cpp for its builds).
#pragma once

#include <memory>

#include "component/divisions/division.h"

namespace dbu {

class CDBUpdate_Rewe : public CDivision {
 public:
  explicit CDBUpdate_Rewe(std::shared_ptr<Platform> oPlatform);
};

}  // namespace dbu
