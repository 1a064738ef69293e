// The production engine: a Session on one ODBC connection (unixODBC) to SQL Server.
//
// T-SQL is sent as it stands through the wide-character API, as UTF-16; text comes back as UTF-16
// and is handed on as UTF-8. Every result of a batch is drained, so the server has run the whole
// batch when a call returns, and every message of it (errors and informational ones, in the
// server's order) is collected. Connection strings are the driver's
// (`Driver=...;Server=...;Database=...;Uid=...;Pwd=...` or `DSN=...`); no message this session
// produces ever contains a password or another secret of the connection string.
//
// Every connection starts with `SET XACT_ABORT ON; SET NOCOUNT ON; SET IMPLICIT_TRANSACTIONS OFF;
// SET LOCK_TIMEOUT <ms>;`: an error inside a transaction rolls the whole transaction back on the
// server, no batch produces row counts (only result sets), transactions begin only with BEGIN
// TRANSACTION whatever the server's or the driver's defaults (in implicit mode BEGIN TRANSACTION
// would open two), and a statement waits for a lock at most the lock timeout.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/database/session.h"

namespace dbu::platform {

// Makes the character type of the C locale UTF-8 unless it already is, and answers whether it is
// now. unixODBC converts wide text to and from the locale's character set for drivers that only
// have the narrow API; under the "C" locale it cuts every non-ASCII character. (That conversion
// goes through UCS-2, so with such drivers a character beyond U+FFFF spoils the whole statement
// text; drivers with the wide API, FreeTDS and Microsoft's, get the UTF-16 unchanged.)
bool EnsureUtf8Locale();

// The path of the loaded ODBC driver library: the loaded object whose file name is the one the
// driver reports (SQL_DRIVER_NAME), else the only loaded object that exports SQLMoreResults and
// SQLGetDiagRecW of its own (not the driver manager's); "" when neither finds one.
std::string LoadedDriverLibrary(const std::string& reported_file);

struct OdbcOptions {
  // How long a statement waits for a lock before the server stops it (error 1222).
  std::chrono::seconds lock_timeout{30};
};

// One message the server or the driver reported for a batch.
struct OdbcMessage {
  bool error = false;     // false: informational (PRINT, severity 10 and below, SQLSTATE 01xxx)
  std::string sqlstate;   // "23000", "01000", ...
  int32_t native = 0;     // the server's message number
  std::string text;       // as the driver gives it, "[FreeTDS][SQL Server]..."
  int line = 0;           // the line of the batch (or procedure) it names, 0 when not told
  std::string procedure;  // the procedure it happened in, where the driver tells it
  bool operator==(const OdbcMessage&) const = default;
};

class OdbcSession : public Session, public std::enable_shared_from_this<OdbcSession> {
 public:
  // Connects without prompting (and first calls EnsureUtf8Locale), then sets the session up.
  // Raises SessionError(kErrStatementRefused) naming the server or DSN with the driver manager's
  // and the driver's diagnostics (SQLSTATE and native code of the first in `sqlstate` / `native`);
  // no secret of the connection string appears in it, even where the driver repeats it.
  explicit OdbcSession(const std::string& connection_string, OdbcOptions options = {});
  ~OdbcSession() override;
  OdbcSession(const OdbcSession&) = delete;
  OdbcSession& operator=(const OdbcSession&) = delete;

  // Runs the batch and drains every result set and row count it produces. Raises
  // SessionError(kErrNoCommand) for an empty or blank text (the driver is not called),
  // SessionError(kErrStatementRefused) for SQL text that is not UTF-8, and for every error the
  // driver or server reports anywhere in the batch: the description lists each error's message
  // with "(SQLSTATE xxxxx, native n)", `sqlstate` / `native` are the first error's. A lock
  // timeout (1222) is described as such, with the statement the server names.
  void Execute(const std::string& tsql) override;

  // As Execute, returning the first result set that has columns: Integer for integer and bit
  // columns, Real for floating, decimal and money columns, Text for character columns and GUIDs,
  // DateTime "YYYY-MM-DD HH:MM:SS.fff" for date and time columns, Blob for binary ones, Null.
  // Rows past `max_rows` and all later results are drained unread.
  ResultSet Query(const std::string& tsql,
                  size_t max_rows = std::numeric_limits<size_t>::max()) override;

  // "mssql": the text sent is SQL Server's T-SQL, whatever driver carries it.
  std::string Engine() const override { return "mssql"; }

  // Transactions in T-SQL, with autocommit on, so they behave alike on every driver (a driver's
  // own transactions differ: Microsoft's opens one only at the first statement that touches a
  // table). BeginTransaction sends BeginSql(). CommitTransaction sends one batch, CommitSql(),
  // that reads @@TRANCOUNT (and the update lock's mode, see SetUpdateLock), commits only when the
  // count is 1 (and the lock is held), and rolls back whatever is open otherwise; a count other
  // than 1 (a batch that began, committed or rolled back a transaction of its own), a lost lock,
  // or an error raises SessionError. When the connection fails during the commit, the error says
  // that the outcome is unknown. RollbackTransaction sends RollbackSql() and never fails.
  void BeginTransaction() override;
  void CommitTransaction() override;
  void RollbackTransaction() noexcept override;

  // The update lock (an application lock owned by this session) every commit requires from now
  // on; empty: none. A connection the driver re-established by itself has lost the lock, and a
  // commit without it could run beside another update.
  void SetUpdateLock(const std::string& resource);

  // The session's transaction batches (exposed so the exact text is checked).
  static std::string BeginSql();
  static std::string CommitSql(const std::string& lock_resource);
  static std::string RollbackSql();

  // Every message of the last batch, in the server's order, informational ones included.
  const std::vector<OdbcMessage>& LastMessages() const;

  // The product name the driver reports for the server (SQL_DBMS_NAME), e.g. "Microsoft SQL
  // Server".
  std::string DbmsName() const;

  // The masked connection string, for messages.
  const std::string& Display() const;

  const OdbcOptions& Options() const;

 private:
  void Connect(const std::string& given, const std::string& effective);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dbu::platform
