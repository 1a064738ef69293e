// The scripted TDS server (tds_server.py) as a test fixture: started on 127.0.0.1 at a port the
// system chooses, stopped with the object; what it received is read back from its log.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testing/host_program.h"
#include "testing/recording_session.h"
#include "testing/temp_dir.h"

namespace dbu::testing {

// One request the server received: "login", "batch", "tm" (transaction manager: "TM BEGIN",
// "TM COMMIT+BEGIN", ...) or "attention", on connection `conn` (1, 2, ... in order of login),
// with the transaction the request was sent in (0: none).
struct TdsRequest {
  int conn = 0;
  std::string kind;
  std::string text;
  long long transaction = 0;
  bool operator==(const TdsRequest&) const = default;
};

// A script that replays a recording: one sequence entry per Execute and Query, answered with the
// rows (typed by their first value that is not NULL), nothing, or the error the engine gave.
// Transactions need no entries: the server grants them. Raises std::invalid_argument for answers
// TDS cannot carry as they are (binary values, a column mixing kinds).
std::string ReplayScript(const std::vector<RecordedCall>& calls);

// The script's "backend" that runs batches on the SQLite database `db` (tds_sqlite_backend).
std::vector<std::string> SqliteBackend(const std::string& db);

// How the server's sessions begin.
enum class TransactionMode {
  Autocommit,  // as SQL Server's default
  // SET IMPLICIT_TRANSACTIONS ON from the login on, as a server's "user options" (or ANSI
  // defaults) can set it: the first statement that touches a table opens a transaction.
  Implicit,
};

class ScriptedTdsServer {
 public:
  // `script` is the JSON script (see tds_server.py). Raises std::runtime_error when the server
  // does not come up within a few seconds.
  // With `tls` the server offers encryption with a self-signed certificate for 127.0.0.1 made
  // for it (by openssl) at the start.
  explicit ScriptedTdsServer(const std::string& script,
                             TransactionMode mode = TransactionMode::Autocommit, bool tls = false);
  ~ScriptedTdsServer();
  ScriptedTdsServer(const ScriptedTdsServer&) = delete;
  ScriptedTdsServer& operator=(const ScriptedTdsServer&) = delete;

  int Port() const { return port_; }

  // The password ConnectionString gives.
  static constexpr const char* kPassword = "Secr3t!";

  // A FreeTDS connection string to the server (the driver registered as "FreeTDS" by
  // UsePrivateDrivers) with the user dbupdate and kPassword, with `extra` attributes appended.
  std::string ConnectionString(const std::string& extra = "") const;
  // The same without a password.
  std::string ConnectionStringWithoutPassword(const std::string& extra = "") const;

  // Everything received so far, in order.
  std::vector<TdsRequest> Received() const;
  // Only the batches and transaction requests, as "batch: <text>" / "tm: TM COMMIT+BEGIN".
  std::vector<std::string> Conversation(int conn = 1) const;

 private:
  TempDir dir_;
  std::unique_ptr<HostServer> server_;
  int port_ = 0;
};

}  // namespace dbu::testing
