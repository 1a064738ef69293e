// CDBUpdate_Rewe: no build of this release has work for it yet.
#include "component/divisions/cdbupdate_rewe.h"

namespace dbu {

CDBUpdate_Rewe::CDBUpdate_Rewe(std::shared_ptr<Platform> oPlatform)
    : CDivision(std::string(kClassRewe), std::move(oPlatform)) {}

}  // namespace dbu
