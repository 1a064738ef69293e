// CDBUpdate_Steuern: the division updater (see cdbupdate_steuern.cpp for its builds).
#pragma once

#include <memory>

#include "component/divisions/division.h"

namespace dbu {

class CDBUpdate_Steuern : public CDivision {
 public:
  explicit CDBUpdate_Steuern(std::shared_ptr<Platform> oPlatform);
};

}  // namespace dbu
