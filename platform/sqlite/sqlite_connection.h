// The SQLite connection as the layer's own code uses it.
//
// The catalogue, the table rebuild and transaction control run their statements through here:
// statements that finalize themselves, statements run for their effect, and all-or-nothing work.
// Every statement that runs to its end is reported to the statement observer, the same one the
// session reports a batch's statements to, so an observer sees every statement the layer runs.
// Opening writes nothing: the layer's own tables and views are made when a statement first needs
// them (a prepare that finds one missing asks the handler and tries once more), and the
// write-ahead log is switched on before the first write. Failures raise Refusal (Failed) with
// SQLite's message, its extended result code and no line: the statement that caused them adds its
// own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/database/session.h"
#include "platform/database/tsql_refusal.h"
#include "platform/sqlite/sqlite_functions.h"

struct sqlite3;
struct sqlite3_stmt;

namespace dbu::platform::sqlite {

class Connection {
 public:
  // Takes over an open handle (also a failed one), closed when the connection goes. A connection
  // that is not `writable` never makes the layer's tables or switches the journal.
  explicit Connection(sqlite3* handle, bool writable = true)
      : db_(handle), writable_(writable), lookups_(handle) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }
  bool writable() const { return writable_; }

  // The catalogue lookups of OBJECT_ID and OBJECTPROPERTY on this connection.
  Lookups& lookups() { return lookups_; }

  // Runs SQL without results.
  void Exec(const std::string& sql);

  // Begins a write transaction (BEGIN IMMEDIATE), the journal prepared first; takes over the
  // transaction of a held write lock instead where there is one (see HoldWriteLock).
  void BeginWrite();

  // Takes the write lock now (BEGIN IMMEDIATE, the journal left as it is) and keeps it, writing
  // nothing, until this connection's first write: that write's transaction is the one begun here
  // (BeginWrite takes it over; a write statement outside a transaction runs in it and commits it,
  // see TakeHeld). So nothing another program commits comes between now and that write. While
  // the lock is held, InTransaction() is false: the held transaction is nobody's yet. Raises
  // Refusal when the lock is not granted or a transaction is open.
  void HoldWriteLock();
  // Whether a lock taken by HoldWriteLock is still held.
  bool Held() const;
  // Hands the held lock's transaction to the write about to run (true), or says there is none
  // (false); the caller then commits or rolls back as that write's own transaction.
  bool TakeHeld();
  // Ends a held lock without a write: commits its (empty) transaction. Nothing when none is held.
  void EndHold();

  // Before the first write: switches the file to the write-ahead log (every statement still
  // commits durably against a crash of the process, without several syncs per statement). Does
  // nothing after the first call, inside a transaction or on a connection that is not writable.
  void PrepareForWrite();

  // What answers a prepare that found one of the layer's tables or views missing: true when it
  // made it, so the prepare may be tried once more.
  void SetMissingHandler(std::function<bool(std::string_view error)> handler) {
    missing_ = std::move(handler);
  }
  bool ProvideMissing(std::string_view error) { return missing_ && missing_(error); }

  // Whether this connection's catalogue views are installed.
  bool CatalogueInstalled() const { return catalogue_installed_; }
  void SetCatalogueInstalled(bool installed) { catalogue_installed_ = installed; }

  // Reports a statement that ran to its end to the observer.
  void StatementDone() const {
    if (observer_) observer_();
  }
  void SetObserver(std::function<void()> observer) { observer_ = std::move(observer); }

  // Is a transaction open (SQLite is out of autocommit mode)?
  bool InTransaction() const;

  // The rows the last INSERT, UPDATE or DELETE changed.
  int Changes() const;

  // T-SQL's transaction count (BEGIN TRAN nests), 0 whenever no transaction is open.
  int& TranCount() {
    if (!InTransaction()) trancount_ = 0;
    return trancount_;
  }

  // Whether consecutive changes of one batch to one table that each rebuild it are made in one
  // rebuild (AlterTablesTogether). On by default; off to compare the two.
  bool merge_rebuilds() const { return merge_rebuilds_; }
  void set_merge_rebuilds(bool on) { merge_rebuilds_ = on; }

  // The table SET IDENTITY_INSERT ... ON names (lower-case), empty when none: it lasts as long as
  // the session.
  std::string& IdentityInsertTable() { return identity_insert_; }

 private:
  sqlite3* db_;
  bool writable_;
  bool prepared_for_write_ = false;
  bool held_ = false;
  bool merge_rebuilds_ = true;
  bool catalogue_installed_ = false;
  Lookups lookups_;
  std::function<bool(std::string_view)> missing_;
  std::function<void()> observer_;
  int trancount_ = 0;
  std::string identity_insert_;
};

// A prepared statement that finalizes itself.
class Statement {
 public:
  Statement(Connection& db, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, const std::string& value);
  Statement& Bind(int index, int64_t value);
  // Steps once: true on a row, false when done (reported to the observer).
  bool Step();
  std::string Text(int column) const;
  int64_t Int(int column) const;
  bool IsNull(int column) const;
  // The column's value as SQLite holds it.
  SqlValue Value(int column) const;

 private:
  Connection& db_;
  sqlite3_stmt* st_ = nullptr;
};

// Runs `work` all or nothing. Inside an open transaction it is a savepoint named `name`;
// otherwise the work gets a write transaction of its own (BEGIN IMMEDIATE): a deferred one would
// start reading and could then not wait for another program's writer.
void Atomically(Connection& db, std::string_view name, const std::function<void()>& work);

}  // namespace dbu::platform::sqlite
