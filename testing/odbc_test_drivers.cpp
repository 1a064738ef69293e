// The private driver registration shared by the ODBC tests.
#include "testing/odbc_test_drivers.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/odbc/odbc_session.h"
#include "testing/host_program.h"
#include "testing/temp_dir.h"

namespace dbu::testing {

namespace {

// The driver library from its Debian package, wherever the architecture puts it (its host path).
std::string FindDriver(const std::string& file) {
  namespace fs = std::filesystem;
  std::vector<std::string> dirs = {"/usr/lib/odbc", "/usr/local/lib/odbc", "/usr/lib64/odbc"};
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(FromHostPath("/usr/lib"), ec)) {
    if (e.is_directory(ec)) dirs.push_back("/usr/lib/" + e.path().filename().string() + "/odbc");
  }
  for (const auto& d : dirs) {
    if (fs::exists(FromHostPath(d + "/" + file), ec)) return d + "/" + file;
  }
  return {};
}

// Whether the locale the host's C library takes from the environment (the one FreeTDS and
// unixODBC convert with under wine) is a UTF-8 one.
bool HostLocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string v = value;
    return v.find("UTF-8") != std::string::npos || v.find("utf8") != std::string::npos;
  }
  return false;
}

std::string sqlite_driver = "SQLite3", tds_driver = "FreeTDS";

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
    if (UnderWine()) {
      if (!HostLocaleIsUtf8()) problem += "LC_ALL or LANG names no UTF-8 locale (C.UTF-8); ";
    } else if (!platform::EnsureUtf8Locale()) {
      problem += "no UTF-8 locale (C.UTF-8) on this machine; ";
    }
    const std::string sqlite = FindDriver("libsqlite3odbc.so");
    const std::string tds = FindDriver("libtdsodbc.so");
    if (UnderWine()) {
      sqlite_driver = sqlite;
      tds_driver = tds;
    }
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

std::string TdsDriver() {
  UsePrivateDrivers();
  return tds_driver;
}

std::string SqliteDriver() {
  UsePrivateDrivers();
  return sqlite_driver;
}

}  // namespace dbu::testing
