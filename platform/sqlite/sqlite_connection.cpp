// The SQLite connection as the layer's own code uses it (see sqlite_connection.h).
#include "platform/sqlite/sqlite_connection.h"

#include <sqlite3.h>

namespace dbu::platform::sqlite {

// Every Statement made on this connection has to be destroyed first: each keeps a reference to it
// and steps through its handle.
Connection::~Connection() {
  lookups_.Reset();  // its statements first: the handle closes only without open statements
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

// Tries at most twice: a first failure whose message the missing handler answers with true runs
// the whole SQL again; any other failure, or a second one, raises Failure. The observer hears of
// it only on success.
void Connection::Exec(const std::string& sql) {
  for (int attempt = 0;; ++attempt) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) break;
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    // Read before the handler runs, so statements the handler runs cannot change the code that is
    // raised.
    const int code = sqlite3_extended_errcode(db_);
    if (attempt == 0 && ProvideMissing(msg)) continue;
    throw tsql::Failure(std::move(msg), 0, code);
  }
  StatementDone();
}

void Connection::BeginWrite() {
  // A held lock's transaction is reused as it is, with no BEGIN; otherwise the journal is switched
  // first, because PrepareForWrite does nothing once a transaction is open.
  if (TakeHeld()) return;
  PrepareForWrite();
  Exec("BEGIN IMMEDIATE");
}

void Connection::HoldWriteLock() {
  if (sqlite3_get_autocommit(db_) == 0) throw tsql::Failure("A transaction is open already.");
  // The journal is not switched here: that would change the file before the caller's copy of it.
  // The first write then runs in the journal the file has; the next one switches it.
  Exec("BEGIN IMMEDIATE");
  // Set only after BEGIN succeeded: a refused lock throws from Exec and leaves held_ false.
  held_ = true;
}

bool Connection::Held() const {
  // Autocommit is checked too, so a held transaction that was committed or rolled back by other
  // means no longer counts as held.
  return held_ && sqlite3_get_autocommit(db_) == 0;
}

bool Connection::TakeHeld() {
  const bool held = Held();
  // Cleared whether or not the hold was still live, so a stale flag is dropped as well.
  held_ = false;
  return held;
}

void Connection::EndHold() {
  if (TakeHeld()) Exec("COMMIT");
}

void Connection::PrepareForWrite() {
  if (prepared_for_write_ || !writable_ || sqlite3_get_autocommit(db_) == 0) return;
  prepared_for_write_ = true;
  // Where the mode cannot be switched (an old journal of another program), the journal stays.
  sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
}

bool Connection::InTransaction() const {
  // A transaction that is only a held lock is not reported as open.
  return sqlite3_get_autocommit(db_) == 0 && !held_;
}

int Connection::Changes() const {
  return sqlite3_changes(db_);
}

Statement::Statement(Connection& db, const std::string& sql) : db_(db) {
  for (int attempt = 0;; ++attempt) {
    if (sqlite3_prepare_v2(db.handle(), sql.c_str(), static_cast<int>(sql.size()), &st_, nullptr) ==
        SQLITE_OK) {
      return;
    }
    std::string msg = sqlite3_errmsg(db.handle());
    const int code = sqlite3_extended_errcode(db.handle());
    sqlite3_finalize(st_);
    st_ = nullptr;
    if (attempt == 0 && db.ProvideMissing(msg)) continue;
    throw tsql::Failure(std::move(msg), 0, code);
  }
}

Statement::~Statement() {
  sqlite3_finalize(st_);
}

Statement& Statement::Bind(int index, const std::string& value) {
  sqlite3_bind_text(st_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::Bind(int index, int64_t value) {
  sqlite3_bind_int64(st_, index, value);
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  // On an error the statement is not reset and the observer is not told; only SQLITE_DONE counts
  // as a statement run to its end.
  if (rc != SQLITE_DONE) {
    throw tsql::Failure(sqlite3_errmsg(db_.handle()), 0, sqlite3_extended_errcode(db_.handle()));
  }
  db_.StatementDone();
  return false;
}

std::string Statement::Text(int column) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, column));
  // A NULL column reads as an empty string; IsNull tells the two apart.
  return p ? p : "";
}

int64_t Statement::Int(int column) const {
  return sqlite3_column_int64(st_, column);
}

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(st_, column) == SQLITE_NULL;
}

SqlValue Statement::Value(int column) const {
  switch (sqlite3_column_type(st_, column)) {
    case SQLITE_NULL:
      return SqlValue::Null();
    case SQLITE_INTEGER:
      return SqlValue::Int(sqlite3_column_int64(st_, column));
    case SQLITE_FLOAT:
      return SqlValue::Real(sqlite3_column_double(st_, column));
    default:
      return SqlValue::Text(Text(column));
  }
}

void Atomically(Connection& db, std::string_view name, const std::function<void()>& work) {
  sqlite3* h = db.handle();
  // A held lock makes InTransaction false, so the work then runs in the held transaction that
  // BeginWrite takes over.
  if (!db.InTransaction()) {
    db.BeginWrite();
    try {
      work();
      db.Exec("COMMIT");
    } catch (...) {
      // Rolled back only while a transaction is still open, since SQLite can already have ended it
      // on some errors; the rollback's own result is ignored so the first exception is the one
      // rethrown.
      if (sqlite3_get_autocommit(h) == 0) sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    return;
  }
  const std::string savepoint(name);
  db.Exec("SAVEPOINT " + savepoint);
  try {
    work();
    db.Exec("RELEASE " + savepoint);
  } catch (...) {
    // ROLLBACK TO undoes the work but leaves the savepoint on the stack, so RELEASE follows to
    // remove it; the enclosing transaction stays open.
    sqlite3_exec(h, ("ROLLBACK TO " + savepoint).c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(h, ("RELEASE " + savepoint).c_str(), nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace dbu::platform::sqlite
