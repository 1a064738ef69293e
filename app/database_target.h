// What --db names, as the host works with it: a SQLite file (the embedded default) or, after
// "odbc:", a SQL Server database reached through an ODBC connection string. A target takes the
// update lock, checks itself before anything changes, opens the practice database's session,
// makes the backup before the first change and, for a file, is made new or restored by atomic
// rename. Messages name it by `display()`, which never shows a secret. Failures are HostError.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/host.h"
#include "platform/console/phases.h"
#include "platform/database/session.h"
#include "platform/odbc/odbc_session.h"

namespace dbu::host {

struct TargetOptions {
  std::chrono::seconds wait{30};  // how long to wait for another program's write lock (SQLite)
  platform::OdbcOptions odbc;     // the session's settings (SQL Server: the lock timeout)
  bool read_only = false;         // only reads: the session refuses every write (status, ...)
  HostOptions host;               // how the program running the host wants its sessions made

  // The options of a command that only reads.
  static TargetOptions Reader(const HostOptions& host) {
    TargetOptions o;
    o.read_only = true;
    o.host = host;
    return o;
  }
};

struct CheckOptions {
  bool skip_check = false;  // no quick_check of the file
};

struct BackupOptions {
  bool enabled = true;
  std::string folder;       // "" for the database's own folder
  int keep = 3;             // the newest backups of a database that are kept
  std::string server_path;  // SQL Server: BACKUP DATABASE ... TO DISK = this path ("" for none)
  // The update's one check of the file's pages is the copy's (SQLite; see Backup). Set by the
  // update, not an option of its own: --skip-check clears it.
  bool check_pages = false;
};

// The update lock, held while the object lives.
class UpdateLock {
 public:
  virtual ~UpdateLock() = default;
};

class DatabaseTarget {
 public:
  // Parses --db; raises HostError(2) for an empty spec.
  static std::unique_ptr<DatabaseTarget> Parse(const std::string& spec, const TargetOptions& o);
  virtual ~DatabaseTarget() = default;

  const std::string& display() const { return display_; }
  // Where the work that takes its time before the builds is shown as it goes (the checks of the
  // file's pages, the copies, a conversion, a new database's data): nowhere until set.
  void ShowPhases(std::shared_ptr<platform::console::PhaseDisplay> phases) {
    phases_ = std::move(phases);
  }
  platform::console::PhaseDisplay* phases() const { return phases_.get(); }
  // The SQLite file (absolute), "" for a server database.
  virtual const std::string& path() const = 0;
  // Where daten.ini lives when no --data-dir is given.
  virtual std::string DefaultDataDir() const = 0;
  // Where the log goes when no --log is given.
  virtual std::string DefaultLog() const = 0;

  // The system's answer when the file behind --db is looked up, none when it is there and for a
  // server database. A file is looked up once: the checks that follow use this answer.
  virtual std::error_code FileError() const { return {}; }

  // Raises HostError(2) when `file` is the database or one of its own files.
  virtual void RefuseOwnFile(const std::string& file, const std::string& what) const = 0;

  // The update lock, or nullptr when another run holds it. A file is locked before it is opened
  // (so a second run answers at once, also while the first one commits); a server database's lock
  // belongs to its session.
  virtual std::unique_ptr<UpdateLock> Lock() = 0;

  // Before anything changes: the database is there, of the right kind, usable by this user and
  // healthy; waits for another program's write lock up to the wait (HostError 3 after it).
  virtual void Check(const CheckOptions& o) = 0;

  // The practice database's session, opened on first use. Raises HostError(2) for a database
  // that is no practice database (no version table), before anything is written to it.
  virtual std::shared_ptr<platform::Session> Session() = 0;

  // A copy of the database made before the first change, described for the summary, the log and
  // the events (the backup's path), or nullopt when none was made (`o.enabled` false, a server
  // database without a backup path: then `warning` may say why that is a risk). A SQLite file is
  // copied page for page while the session holds the write lock, kept until the session's first
  // write; with `o.check_pages` the copy's quick_check stands for the file's (CheckPages): a
  // damage found there is refused as CheckPages refuses it, and nothing is kept.
  virtual std::optional<std::string> Backup(int32_t version, const BackupOptions& o,
                                            std::string& warning) = 0;

  // Makes a new practice database: `fill` writes it through a fresh session inside one
  // transaction. A file is written under a temporary name beside its target and renamed into
  // place, so an interrupted or failed create leaves the previous file or nothing; `replace`
  // allows replacing an existing regular file (the caller holds the lock). A server database must
  // be empty. `complete`, when given, then works on the new database outside that transaction
  // (the component's builds, in transactions of their own) before it is checked and put in
  // place; what it raises leaves nothing behind on a file.
  using Completion = std::function<void(const std::shared_ptr<platform::Session>&)>;
  virtual void Create(const std::function<void(platform::Session&)>& fill, bool replace,
                      const Completion& complete) = 0;

  // After the backup, before the first build: brings a database made by an earlier version of the
  // product to the form this one writes, all in one transaction. Returns what was done, for the
  // log, or nullopt when there was nothing to do. Raises HostError(1), with nothing changed, when
  // the database cannot be converted.
  virtual std::optional<std::string> Upgrade() { return std::nullopt; }

  // For a command that judges the database without changing it (verify), before Session(): the
  // first finding of SQLite's quick_check, "" when the file is sound or the engine has no such
  // check.
  virtual std::string HealthProblem() { return ""; }

  // For the update, after Check({.skip_check = true}) once it knows there is work: SQLite's
  // quick_check of the file (also after Session()), refused as Check refuses it. Nothing where
  // the engine has no such check.
  virtual void CheckPages() {}

  // The database's collation where the engine has one per database (SQL Server), for status.
  virtual std::optional<std::string> Collation() { return std::nullopt; }

  // A copy of the database to rehearse an update on, consistent at this moment and removed with
  // the returned target; nullptr where the engine allows no copy here (a server database).
  virtual std::unique_ptr<DatabaseTarget> RehearsalCopy() = 0;

  // Brings back the backup `from` (newest of this database's backups when ""), after checking it
  // is a healthy practice database; the current file is kept as "<file>.replaced-<time>". Returns
  // what was done, for the user. Files only.
  virtual std::string Restore(const std::string& from, const BackupOptions& o) = 0;

 protected:
  std::string display_;
  std::shared_ptr<platform::console::PhaseDisplay> phases_;
};

// The version a practice database records: exactly one row of the version table whose version is
// a whole six-digit YYVVBB number. Raises HostError(2) naming the table and what it holds.
int32_t ReadPracticeVersion(platform::Session& session, const std::string& display);

// The connection string with the password from DBUPDATE_PASSWORD added (as PWD={...}) where the
// variable is set and the string names no password of its own: the password then never stands on
// the command line. The braces follow the named driver's rule (platform::Braced); raises
// HostError(2), never naming the password, when that rule cannot carry it, or when the password
// holds '}' and the string names no driver (a DSN).
std::string WithPasswordFromEnvironment(const std::string& connection);

// "Pwd=***" (and every other secret) wherever one stands in a connection string.
std::string MaskSecrets(const std::string& connection);

}  // namespace dbu::host
