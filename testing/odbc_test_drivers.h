// Real ODBC drivers for the tests, registered in a private odbcinst.ini (ODBCSYSINI), so the tests
// need no change to the machine's ODBC set-up beyond the driver packages.
#pragma once

#include <string>

namespace dbu::testing {

// Registers "SQLite3" (libsqliteodbc) and "FreeTDS" (tdsodbc) in a private odbcinst.ini, points
// unixODBC at it and sets a UTF-8 locale; once per process, before the first ODBC call. Answers an
// empty string when all is well, else what is missing (the package to install).
std::string UsePrivateDrivers();

// What a connection string's Driver= names for the drivers UsePrivateDrivers registers: "FreeTDS"
// and "SQLite3". Under wine, the driver manager is wine's, which hands every call to Linux's
// unixODBC; that one reads its configuration from the Unix environment the Windows program cannot
// change, so there the driver is named by its library's (Unix) path, which unixODBC loads as it
// stands.
std::string TdsDriver();
std::string SqliteDriver();

}  // namespace dbu::testing
