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

#include <chrono>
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

// What a session is made with, set once for its life.
struct SqliteSessionOptions {
  // How long a statement waits for another program's lock on the file before it is refused
  // (SQLite's busy timeout).
  std::chrono::milliseconds wait{5000};
  // Called after every SQLite statement the session runs to its end: each statement of a
  // batch, and the layer's own statements (catalogue lookups, table rebuilds, transaction
  // control) that run to completion; not after one that fails. It may end the process, or
  // raise to stop the running operation (the exception passes to its caller); table changes
  // stay all or nothing either way. Tests and the crash test's build watch a session with it.
  std::function<void()> after_each_statement;
  // Called once with the raw connection when the session is set up, before it runs anything,
  // for tests and tools that look below the layer (the session keeps ownership). The product
  // leaves it empty.
  std::function<void(sqlite3*)> opened;
};

class SqliteSession : public Session {
 public:
  enum class Mode {
    ReadWrite,  // opens or creates the file; writes when a statement writes
    ReadOnly,   // never writes to the file: SQLite refuses to prepare any write to it
  };

  using Options = SqliteSessionOptions;

  // Opens the database file at `path`; ":memory:" gives a private in-memory database. Raises
  // SessionError(kErrStatementRefused) when the file cannot be opened.
  explicit SqliteSession(const std::string& path, Mode mode = Mode::ReadWrite,
                         Options options = {});
  // Takes over a connection opened elsewhere (the host opens a file once for its checks, so the
  // schema is read once); the session closes it.
  SqliteSession(sqlite3* handle, Mode mode, Options options = {});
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

  // SQLite's quick_check of the file, past the layer: its first row ("ok" for a sound file, else
  // the first finding), the error that ended the check (a damaged page can end it), or "" when
  // it gave no row at all.
  std::string QuickCheck() const;

  // A relation (foreign key) of the file, as the catalogue views give it: its columns and the
  // referenced ones as the tables' definitions spell them, columns that no longer exist left out;
  // without referenced columns of its own, the referenced table's primary key.
  struct Relation {
    std::string name, table, referenced_table;
    std::vector<std::string> columns, referenced_columns;
    bool cascade = false;  // ON DELETE CASCADE
    bool enabled = true;   // NOCHECK CONSTRAINT makes it disabled
    bool operator==(const Relation&) const = default;
  };
  // Every relation the layer recorded whose tables exist, read from SQLite's own lists (far faster
  // than joining the catalogue views). Raises SessionError when SQLite refuses a read.
  std::vector<Relation> Relations() const;

  // The layer's connection, for the layer's own functions (sqlite_upgrade.h).
  sqlite::Connection& LayerConnection();

 private:
  void Start(Options& options);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dbu::platform
