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

// Under wine the driver is a Linux library that unixODBC loads behind wine's driver manager, never
// a module of the Windows process (on Windows it is one): the session cannot call the driver
// itself, so it does not read the messages of a batch past a failed first statement, nor the
// driver's last record after a lost connection. Why a case that needs that is skipped there.
inline constexpr const char* kDriverBehindWine =
    "under wine the ODBC driver is a Linux library behind wine's driver manager, which the session "
    "cannot call directly";

}  // namespace dbu::testing
