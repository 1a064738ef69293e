// The private driver registration shared by the ODBC tests.
#include "testing/odbc_test_drivers.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/odbc/odbc_session.h"
#include "testing/temp_dir.h"

namespace dbu::testing {

namespace {

// The driver library from its Debian package, wherever the architecture puts it.
std::string FindDriver(const std::string& file) {
  namespace fs = std::filesystem;
  std::vector<fs::path> dirs = {"/usr/lib/odbc", "/usr/local/lib/odbc", "/usr/lib64/odbc"};
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib", ec)) {
    if (e.is_directory(ec)) dirs.push_back(e.path() / "odbc");
  }
  for (const auto& d : dirs) {
    if (fs::exists(d / file, ec)) return (d / file).string();
  }
  return {};
}

// For the driver manager, read at its first connection.
void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

}  // namespace

std::string UsePrivateDrivers() {
  static std::once_flag once;
  static std::string problem;
  static std::unique_ptr<TempDir> dir;
  std::call_once(once, [] {
    if (!platform::EnsureUtf8Locale()) problem += "no UTF-8 locale (C.UTF-8) on this machine; ";
    const std::string sqlite = FindDriver("libsqlite3odbc.so");
    const std::string tds = FindDriver("libtdsodbc.so");
    if (sqlite.empty()) problem += "libsqlite3odbc.so not found: install libsqliteodbc; ";
    if (tds.empty()) problem += "libtdsodbc.so not found: install tdsodbc; ";
    dir = std::make_unique<TempDir>();
    dir->Write("odbcinst.ini", "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=" + sqlite +
                                   "\n\n[FreeTDS]\nDescription=TDS driver\nDriver=" + tds + "\n");
    dir->Write("odbc.ini", "");
    // Read by unixODBC at the first connection; the user's own DSNs stay out of the tests.
    SetVariable("ODBCSYSINI", dir->Str());
    SetVariable("ODBCINSTINI", "odbcinst.ini");
    SetVariable("ODBCINI", dir->Str() + "/odbc.ini");
  });
  return problem;
}

}  // namespace dbu::testing
