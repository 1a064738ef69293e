// Opening the database named by --db, and the update lock.
#include "app/database_target.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <stdexcept>

#include "platform/sqlite/sqlite_session.h"

namespace dbu::host {

std::string MaskPassword(const std::string& connection) {
  static const std::regex pwd(R"(((?:^|;)\s*(?:pwd|password)\s*=\s*)(\{[^}]*\}|[^;]*))",
                              std::regex::icase);
  return std::regex_replace(connection, pwd, "$1***");
}

DatabaseTarget ParseTarget(const std::string& spec) {
  DatabaseTarget t;
  t.spec = spec;
  if (spec.rfind("odbc:", 0) == 0) {
    t.odbc = true;
    t.connection = spec.substr(5);
    if (t.connection.find_first_not_of(" \t") == std::string::npos) {
      throw std::invalid_argument("--db odbc: needs a connection string after \"odbc:\"");
    }
    t.display = "odbc:" + MaskPassword(t.connection);
    return t;
  }
  if (spec.empty()) throw std::invalid_argument("--db needs a database file");
  t.path = std::filesystem::absolute(spec).lexically_normal().string();
  t.display = t.path;
  return t;
}

namespace {

void RequireSqliteDatabase(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    throw std::runtime_error("database file not found: " + path);
  }
  if (std::filesystem::is_directory(path, ec)) {
    throw std::runtime_error("not a database file but a folder: " + path);
  }
}

[[noreturn]] void NoOdbc(const DatabaseTarget& t) {
  throw std::runtime_error("SQL Server databases over ODBC are not supported by this build: " +
                           t.display);
}

}  // namespace

std::shared_ptr<platform::Session> OpenExisting(const DatabaseTarget& target) {
  if (target.odbc) NoOdbc(target);
  RequireSqliteDatabase(target.path);
  std::shared_ptr<platform::Session> session;
  try {
    session = std::make_shared<platform::SqliteSession>(target.path);
    // Reading the catalogue proves the file is a database.
    session->Query("SELECT COUNT(*) FROM sys.tables", 1);
  } catch (const platform::SessionError& e) {
    throw std::runtime_error("cannot open database " + target.display + ": " + e.what());
  }
  return session;
}

std::shared_ptr<platform::Session> CreateNew(const DatabaseTarget& target) {
  if (target.odbc) NoOdbc(target);
  try {
    return std::make_shared<platform::SqliteSession>(target.path);
  } catch (const platform::SessionError& e) {
    throw std::runtime_error("cannot create database " + target.display + ": " + e.what());
  }
}

namespace {

class FileLock : public UpdateLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() override {
    flock(fd_, LOCK_UN);
    close(fd_);
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<UpdateLock> AcquireUpdateLock(const DatabaseTarget& target,
                                              platform::Session& /*session*/) {
  if (target.odbc) NoOdbc(target);
  // flock is independent of SQLite's own POSIX record locks on the same file.
  int fd = open(target.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open database file for locking: " + target.path);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<FileLock>(fd);
}

}  // namespace dbu::host
