// CDBUpdate_SQL: no script is embedded yet, so no version has SQL work.
#include "component/scripts/cdbupdate_sql.h"

namespace dbu {

CDBUpdate_SQL::CDBUpdate_SQL(std::shared_ptr<Platform> oPlatform)
    : CSQLDivisionBase(std::string(kClassSQL), std::move(oPlatform)) {}

int32_t CDBUpdate_SQL::plTasksBuild(const std::string&, bool) { return 0; }

void CDBUpdate_SQL::gUpdateBuild(const std::string&) {}

}  // namespace dbu
