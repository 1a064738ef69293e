// The raw connection of a SQLite session, for tests that look below the T-SQL layer (SQLite's own
// settings, its trace, EXPLAIN): the session hands it over once when it opens.
#pragma once

#include <sqlite3.h>

#include "platform/sqlite/sqlite_session.h"

namespace dbu::testing {

// Keeps the handle of the session made with `Options()`; the session owns it.
struct RawConnection {
  sqlite3* handle = nullptr;

  platform::SqliteSession::Options Options(platform::SqliteSession::Options o = {}) {
    o.opened = [this](sqlite3* db) { handle = db; };
    return o;
  }
};

}  // namespace dbu::testing
