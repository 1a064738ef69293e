// How the driver gets its five divisions: the standard factory makes the real ones; tests hand
// in divisions of their own.
#pragma once

#include <memory>

#include "component/divisions/division.h"
#include "component/services/platform.h"

namespace dbu {

enum class DivisionKind { System, Rewe, Steuern, KOrg };

class DivisionFactory {
 public:
  virtual ~DivisionFactory() = default;
  virtual std::shared_ptr<CDivision> NewDivision(DivisionKind eKind,
                                                 std::shared_ptr<Platform> oPlatform) = 0;
  virtual std::shared_ptr<CSQLDivisionBase> NewSQLDivision(std::shared_ptr<Platform> oPlatform) = 0;
};

// The real divisions of this release.
std::shared_ptr<DivisionFactory> StandardDivisionFactory();

}  // namespace dbu
