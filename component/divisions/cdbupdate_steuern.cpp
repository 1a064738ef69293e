// CDBUpdate_Steuern: build 1 is known (so the build counts as reachable) and does nothing.
#include "component/divisions/cdbupdate_steuern.h"

namespace dbu {

CDBUpdate_Steuern::CDBUpdate_Steuern(std::shared_ptr<Platform> oPlatform)
    : CDivision(std::string(kClassSteuern), std::move(oPlatform)) {
  mAddBuild(1, 0, [](rt::Variant&) { return true; });
}

}  // namespace dbu
