// The SQLite session opener.
#include "app/session_opener.h"

namespace dbu::host {

// The host's hook, when set, is called with the options before they are moved into the new
// session; with no hook set, the options go to the session as the caller gave them.
std::shared_ptr<platform::SqliteSession> OpenSqliteSession(
    const std::string& path, platform::SqliteSession::Mode mode, const HostOptions& host,
    platform::SqliteSession::Options options) {
  if (host.sqlite_session) host.sqlite_session(options);
  return std::make_shared<platform::SqliteSession>(path, mode, std::move(options));
}

// Same order as the path overload, but the session is built around a connection that is already
// open instead of opening a file.
std::shared_ptr<platform::SqliteSession> OpenSqliteSession(
    sqlite3* handle, platform::SqliteSession::Mode mode, const HostOptions& host,
    platform::SqliteSession::Options options) {
  if (host.sqlite_session) host.sqlite_session(options);
  return std::make_shared<platform::SqliteSession>(handle, mode, std::move(options));
}

}  // namespace dbu::host
