// CDBUpdate_KOrg: no build of this release has work for it yet.
#include "component/divisions/cdbupdate_korg.h"

namespace dbu {

CDBUpdate_KOrg::CDBUpdate_KOrg(std::shared_ptr<Platform> oPlatform)
    : CDivision(std::string(kClassKOrg), std::move(oPlatform)) {}

}  // namespace dbu
