// SQL literal text of a Variant, as the update helper's gAddSQLValue writes it.
//
// Null and Empty become NULL, integers their digits, Booleans -1/0, doubles their text with a
// decimal point, dates an ISO literal, text a Unicode literal (N'...', so no character is lost to
// the database's code page) with embedded quotes doubled, so that no value can end the literal and
// change the statement.
#pragma once

#include <string>

#include "component/runtime/variant.h"

namespace dbu::platform {

// `engine` is the session's (Session::Engine()). On SQL Server ("mssql") a date without a time is
// written 'YYYYMMDD': 'YYYY-MM-DD' is read as year-day-month for datetime under a login whose
// date format is dmy (German, French, ...); with a time, 'YYYY-MM-DDTHH:MM:SS' is read alike
// under every date format.
std::string SqlLiteral(const rt::Variant& v, const std::string& engine = "");

}  // namespace dbu::platform
