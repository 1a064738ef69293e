#pragma once
// The ODBC API's headers as each system needs them: Windows' sql.h takes its basic types from
// windows.h and does not include it itself; unixODBC's are complete.
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#ifdef _WIN32
// The import table's entry for the driver manager's SQLMoreResults (filled in by the loader).
extern "C" void* __imp_SQLMoreResults;
#endif

namespace dbu::os {

// Where the driver manager's own SQLMoreResults is. On Windows the function's name in this
// program is a jump through the import table, so its address is not the one odbc32.dll exports;
// the import table holds that one.
inline void* DriverManagerMoreResults() {
#ifdef _WIN32
  return __imp_SQLMoreResults;
#else
  return reinterpret_cast<void*>(&SQLMoreResults);
#endif
}

}  // namespace dbu::os
