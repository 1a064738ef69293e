// CDBUpdate_System: the division updater (see cdbupdate_system.cpp for its builds).
#pragma once

#include <memory>

#include "component/divisions/division.h"

namespace dbu {

class CDBUpdate_System : public CDivision {
 public:
  explicit CDBUpdate_System(std::shared_ptr<Platform> oPlatform);
};

}  // namespace dbu
