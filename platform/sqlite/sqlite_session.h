// The embedded engine: a Session on one SQLite connection, running T-SQL through the T-SQL layer.
//
// A batch is compiled once (lexer, parser, translator; cached by its text) and run by the
// interpreter; every SQLite statement comes from a cache of prepared statements, with @variables
// bound as parameters. Procedures created with CREATE PROCEDURE are stored in the database and
// interpreted on EXEC; sys.sp_addextendedproperty is kept in a metadata table. Errors come back as
// SessionError with the database service's numbers.
//
// The file stays an ordinary SQLite file: its schema names nothing of the layer's, so standard
// tools read, check, dump and write it. Opening it writes nothing; the layer's metadata tables are
// made when first needed and the write-ahead log is switched on before the first write.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/database/session.h"

struct sqlite3;

namespace dbu::platform {

namespace sqlite {
class Connection;
}

class SqliteSession : public Session {
 public:
  enum class Mode {
    ReadWrite,  // opens or creates the file; writes when a statement writes
    ReadOnly,   // never writes to the file: SQLite refuses to prepare any write to it
  };

  // Opens the database file at `path`; ":memory:" gives a private in-memory database. Raises
  // SessionError(kErrStatementRefused) when the file cannot be opened.
  explicit SqliteSession(const std::string& path, Mode mode = Mode::ReadWrite);
  // Takes over a connection opened elsewhere (the host opens a file once for its checks, so the
  // schema is read once); the session closes it.
  SqliteSession(sqlite3* handle, Mode mode);
  ~SqliteSession() override;
  SqliteSession(const SqliteSession&) = delete;
  SqliteSession& operator=(const SqliteSession&) = delete;

  void Execute(const std::string& tsql) override;
  ResultSet Query(const std::string& tsql,
                  size_t max_rows = std::numeric_limits<size_t>::max()) override;
  std::string Engine() const override { return "sqlite"; }
  void BeginTransaction() override;
  void CommitTransaction() override;
  void RollbackTransaction() noexcept override;

  // Takes the write lock now and keeps it, writing nothing, until the session's first write, whose
  // transaction it becomes (BeginTransaction, BEGIN TRAN and the layer's table changes take it
  // over; a write outside a transaction runs in it and commits it). Another program's commit can
  // therefore not come between, while other programs still read. Used to copy the file just as
  // the first write will find it. Waits for another program's writer as long as the session waits
  // for locks; raises SessionError (kErrStatementRefused, SQLite's code as `native`) when the lock
  // is not granted or a transaction is open. Closing the session ends the lock.
  void HoldWriteLock();
  // Whether the lock HoldWriteLock took is still held (no write since).
  bool HoldsWriteLock() const;

  // Trace: each T-SQL statement ("T-SQL: ...") and every statement handed to SQLite with its
  // bound values in place ("SQLite: ..."): the translation, the catalogue's own statements, table
  // rebuilds, transaction control and the lookups of OBJECT_ID, so that a run can be read and
  // replayed. To the sink (stderr by default). Switched on at construction when DBU_SQL_TRACE=1.
  void SetTrace(bool on);
  bool Trace() const;
  void SetTraceSink(std::function<void(const std::string&)> sink);

  // Calls `after_each_statement` after every SQLite statement the session runs to its end: each
  // statement of a batch, and the layer's own statements (catalogue lookups, table rebuilds,
  // transaction control) that run to completion; not after one that fails. The observer may end
  // the process, or raise to stop the running operation (the exception passes to its caller);
  // table changes stay all or nothing either way. Replaces an earlier observer; an empty
  // function removes it.
  void SetStatementObserver(std::function<void()> after_each_statement);

  // One row of sys.sp_addextendedproperty's metadata table.
  struct ExtendedProperty {
    std::string name, value, level0type, level0name, level1type, level1name, level2type, level2name;
    bool operator==(const ExtendedProperty&) const = default;
  };
  // All extended properties, in the order they were added.
  std::vector<ExtendedProperty> ExtendedProperties() const;

  // Consecutive ALTER TABLEs of one batch to one table that each rebuild the table are made in one
  // rebuild, with the same end state (on by default); off makes one rebuild per statement, to
  // compare the two.
  void SetMergeRebuilds(bool on);

  // The raw connection, for diagnostics and benchmarks; the session keeps ownership.
  sqlite3* Handle() const;

  // The layer's connection, for the layer's own functions (sqlite_upgrade.h).
  sqlite::Connection& LayerConnection();

 private:
  void Start();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dbu::platform
