// Real ODBC drivers for the tests, registered in a private odbcinst.ini (ODBCSYSINI), so the tests
// need no change to the machine's ODBC set-up beyond the driver packages.
#pragma once

#include <string>

namespace dbu::testing {

// Registers "SQLite3" (libsqliteodbc) and "FreeTDS" (tdsodbc) in a private odbcinst.ini, points
// unixODBC at it and sets a UTF-8 locale; once per process, before the first ODBC call. Answers an
// empty string when all is well, else what is missing (the package to install).
std::string UsePrivateDrivers();

}  // namespace dbu::testing
