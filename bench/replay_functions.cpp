// The T-SQL layer's SQL functions as a loadable extension of the sqlite3 shell, so that the
// benchmark's replay (bench/replay-vs-update.sh) runs every statement the update handed to
// SQLite, those that call CHARINDEX, REPLACE, OBJECT_ID and the catalogue's helpers included, with
// the same functions doing the same work. Loaded with ".load PATH" before the replayed statements.
#include <sqlite3.h>

#include <memory>

#include "platform/sqlite/sqlite_functions.h"

using dbu::platform::sqlite::Lookups;

extern "C" int sqlite3_extension_init(sqlite3* db, char** error, const sqlite3_api_routines*) {
  // The lookups keep their prepared statements until the replay's last statement calls
  // dbu_replay_end(), as the session finalizes them before it closes: then the shell closes its
  // connection as the update does (the write-ahead log checkpointed and removed). The object
  // itself lives as long as the shell.
  auto* lookups = std::make_unique<Lookups>(db).release();
  int rc = dbu::platform::sqlite::RegisterFunctions(db, lookups);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function(
        db, "dbu_replay_end", 0, SQLITE_UTF8, lookups,
        [](sqlite3_context* ctx, int, sqlite3_value**) {
          static_cast<Lookups*>(sqlite3_user_data(ctx))->Reset();
          sqlite3_result_null(ctx);
        },
        nullptr, nullptr);
  }
  if (rc == SQLITE_OK) {
    // @@TRANCOUNT as the session answers it outside BEGIN TRAN: whether a transaction is open.
    rc = sqlite3_create_function(
        db, "dbu_trancount", 0, SQLITE_UTF8, nullptr,
        [](sqlite3_context* ctx, int, sqlite3_value**) {
          sqlite3_result_int(ctx, sqlite3_get_autocommit(sqlite3_context_db_handle(ctx)) ? 0 : 1);
        },
        nullptr, nullptr);
  }
  if (rc != SQLITE_OK && error != nullptr) *error = sqlite3_mprintf("%s", sqlite3_errmsg(db));
  return rc;
}
