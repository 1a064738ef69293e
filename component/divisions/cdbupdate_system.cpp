// CDBUpdate_System: no build of this release has work for it yet.
#include "component/divisions/cdbupdate_system.h"

namespace dbu {

CDBUpdate_System::CDBUpdate_System(std::shared_ptr<Platform> oPlatform)
    : CDivision(std::string(kClassSystem), std::move(oPlatform)) {}

}  // namespace dbu
