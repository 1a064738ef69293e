// CDBUpdate_Steuern: the tax division updater. This release gives it build 1 only, without a task.
#pragma once

#include <memory>

#include "component/divisions/division.h"

namespace dbu {

class CDBUpdate_Steuern : public CDivision {
 public:
  explicit CDBUpdate_Steuern(std::shared_ptr<Platform> oPlatform);
};

}  // namespace dbu
