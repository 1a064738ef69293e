// How the host opens a SQLite file as a session: the one place, so that every session it opens is
// made with the options the program running the host gave (HostOptions).
#pragma once

#include <memory>
#include <string>

#include "app/host.h"
#include "platform/sqlite/sqlite_session.h"

struct sqlite3;

namespace dbu::host {

// Opens `path` with `options`, given to the host's hook first (raises as SqliteSession does).
std::shared_ptr<platform::SqliteSession> OpenSqliteSession(
    const std::string& path, platform::SqliteSession::Mode mode, const HostOptions& host,
    platform::SqliteSession::Options options = {});

// Takes over a connection the host opened for its checks (raises as SqliteSession does).
std::shared_ptr<platform::SqliteSession> OpenSqliteSession(
    sqlite3* handle, platform::SqliteSession::Mode mode, const HostOptions& host,
    platform::SqliteSession::Options options = {});

}  // namespace dbu::host
