// CDBUpdate_Steuern: no build of this release has work for it yet.
#include "component/divisions/cdbupdate_steuern.h"

namespace dbu {

CDBUpdate_Steuern::CDBUpdate_Steuern(std::shared_ptr<Platform> oPlatform)
    : CDivision(std::string(kClassSteuern), std::move(oPlatform)) {}

}  // namespace dbu
