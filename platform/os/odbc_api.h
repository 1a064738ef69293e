#pragma once
// The ODBC API's headers as each system needs them: Windows' sql.h takes its basic types from
// windows.h and does not include it itself; unixODBC's are complete.
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
