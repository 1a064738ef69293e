// A SQL Server database as the host's target, over ODBC.
#include "app/odbc_target.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "app/host_error.h"
#include "app/i18n.h"
#include "component/runtime/convert.h"
#include "platform/database/identifiers.h"
#include "platform/odbc/odbc_app_lock.h"
#include "platform/odbc/odbc_session.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"

namespace dbu::host {
namespace {

// The application lock of the session; the lock shares ownership of its session, so it is
// released on a live connection however the owners go.
class AppLock : public UpdateLock {
 public:
  explicit AppLock(std::unique_ptr<platform::OdbcAppLock> lock) : lock_(std::move(lock)) {}

 private:
  std::unique_ptr<platform::OdbcAppLock> lock_;
};

}  // namespace

OdbcTarget::OdbcTarget(const std::string& connection, const TargetOptions& o)
    : options_(o), connection_(connection) {
  display_ = "odbc:" + MaskSecrets(connection_);
  // FreeTDS 1.3 ends a braced value only at "};": one that closes the string (as the password
  // from DBUPDATE_PASSWORD does) would reach the server with its '}'.
  if (connection_.ends_with('}')) connection_ += ';';
}

std::string OdbcTarget::DefaultDataDir() const {
  return os::Utf8FromPath(std::filesystem::current_path());
}

// `refusal` has two places: the database and the session's reason.
std::shared_ptr<platform::OdbcSession> OdbcTarget::Connect(const char* refusal) {
  try {
    return std::make_shared<platform::OdbcSession>(connection_, options_.odbc);
  } catch (const platform::SessionError& e) {
    // The session's messages never hold a secret.
    Refuse(Tr(refusal, display_, e.what()));
  }
}

std::shared_ptr<platform::Session> OdbcTarget::Session() {
  if (session_) return session_;
  auto session = Connect(Msg("cannot open database {}: {}"));
  try {
    session->Query("SELECT COUNT(*) FROM sys.tables", 1);
  } catch (const platform::SessionError& e) {
    Refuse(Tr("cannot open database {}: {}", display_, e.what()));
  }
  odbc_ = session;
  session_ = session;
  return session_;
}

std::unique_ptr<UpdateLock> OdbcTarget::Lock() {
  (void)Session();
  // An exclusive application lock owned by this session, taken without waiting; the server
  // releases it when the connection ends.
  auto lock = platform::OdbcAppLock::TryAcquire(odbc_);
  if (!lock) return nullptr;
  return std::make_unique<AppLock>(std::move(lock));
}

std::optional<std::string> OdbcTarget::Collation() {
  try {
    platform::ResultSet rs = Session()->Query(
        "SELECT CONVERT(nvarchar(128), DATABASEPROPERTYEX(DB_NAME(), N'Collation'))", 1);
    if (!rs.rows.empty() && !rs.rows[0].empty() && !rs.rows[0][0].IsNull()) return rs.rows[0][0].s;
  } catch (const platform::SessionError&) {
    // Without the property the collation is unknown, and so is a refusal for it.
  }
  return std::nullopt;
}

bool IsCaseSensitiveCollation(const std::string& collation) {
  const std::string upper = rt::UCaseAscii(collation);
  return upper.find("_CS") != std::string::npos || upper.find("_BIN") != std::string::npos;
}

void OdbcTarget::Check(const CheckOptions& /*o*/) {
  // The statements of the suite's tasks and scripts name some tables and columns in other letter
  // cases than the schema: on a case-sensitive or binary database they fail midway.
  const std::optional<std::string> collation = Collation();
  if (collation && IsCaseSensitiveCollation(*collation)) {
    Refuse(
        Tr("the collation of {} is {}, which tells letter cases apart; the update's statements "
           "need a case-insensitive collation (such as Latin1_General_CI_AS) and would fail midway",
           display_, *collation));
  }
}

namespace {

// The file a --backup-to run writes on the server: <folder>/<database>.<YYVVBB>.<time>.bak, the
// folder's own separator ('\\' for a folder written with backslashes only), characters a file
// name cannot hold in the database's name replaced by '_'.
std::string OdbcBackupFile(const std::string& folder, const std::string& database, int32_t version,
                           const std::string& time) {
  // A folder written with backslashes only is a Windows server's.
  const char separator =
      folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos ? '\\' : '/';
  std::string name = database;
  for (char& c : name) {
    if (std::strchr("/\\:*?\"<>|", c) != nullptr || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  std::string path = folder;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += separator;
  return path + name + "." + std::to_string(version) + "." + time + ".bak";
}

}  // namespace

std::optional<std::string> OdbcTarget::Backup(int32_t version, const BackupOptions& o,
                                              std::string& warning) {
  auto session = Session();
  if (!o.enabled) return std::nullopt;
  if (!o.server_path.empty()) {
    // A file of its own for every run, in the folder on the server: a backup set is never
    // appended to an earlier run's file.
    std::string file;
    try {
      platform::ResultSet name = session->Query("SELECT DB_NAME()", 1);
      const std::string db = name.rows.empty() || name.rows[0].empty() ? "" : name.rows[0][0].s;
      const std::time_t now = std::time(nullptr);
      const std::tm tm = os::LocalTime(now);
      char stamp[32];
      std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
      file = OdbcBackupFile(o.server_path, db, version, stamp);
      platform::console::Phase copying(phases_.get(), Tr("Backup to {} (on the server)", file));
      // BACKUP runs outside any transaction; INIT starts the file afresh, COPY_ONLY leaves the
      // server's own backup chain alone.
      session->Execute("DECLARE @db sysname = DB_NAME(); BACKUP DATABASE @db TO DISK = " +
                       platform::NLiteral(file) + " WITH COPY_ONLY, CHECKSUM, INIT, NAME = " +
                       platform::NLiteral("dbupdate " + db + " " + std::to_string(version)) + ";");
    } catch (const platform::SessionError& e) {
      Refuse(Tr("cannot back up {} to {} (a path on the server); the update did not start: {}",
                display_, o.server_path, e.what()));
    }
    try {
      platform::console::Phase checking(phases_.get(), Tr("Checking {} (on the server)", file));
      session->Execute("RESTORE VERIFYONLY FROM DISK = " + platform::NLiteral(file) +
                       " WITH CHECKSUM;");
    } catch (const platform::SessionError& e) {
      Refuse(
          Tr("the backup {} of {} (a path on the server) did not verify; the update did not "
             "start: {}",
             file, display_, e.what()));
    }
    return file + " (on the server)";
  }
  try {
    platform::ResultSet rs = session->Query(
        "SELECT COUNT(*) FROM msdb.dbo.backupset WHERE database_name = DB_NAME() AND type = 'D' "
        "AND backup_finish_date > DATEADD(hour, -24, GETDATE())",
        1);
    if (!rs.rows.empty() && rs.rows[0][0].i == 0) {
      warning = "no full backup of " + display_ +
                " is younger than 24 hours; name a path on the server with --backup-to to make "
                "one before the update";
    }
  } catch (const platform::SessionError&) {
    warning = "the server's backup history cannot be read; make sure a recent backup of " +
              display_ + " exists (--backup-to PATH makes one)";
  }
  return std::nullopt;
}

void OdbcTarget::Create(const std::function<void(platform::Session&)>& fill, bool /*replace*/,
                        const Completion& complete) {
  // A practice database is created into an empty database only: nothing is ever dropped.
  auto session = Connect(Msg("cannot create database {}: {}"));
  platform::ResultSet name = session->Query("SELECT DB_NAME()", 1);
  const std::string db = name.rows.empty() || name.rows[0].empty() ? "" : name.rows[0][0].s;
  const std::string lower = rt::LCaseAscii(db);
  if (lower == "master" || lower == "model" || lower == "msdb" || lower == "tempdb") {
    Refuse(
        Tr("create writes a practice database into a database of its own, never into the system "
           "database {} (name the database with Database=... in the connection string)",
           db));
  }
  // The update's lock and its collation check, before anything is written: a second run cannot
  // fill the database at the same time, nor an update start on a half-made one, and a database
  // the update would refuse is not filled in the first place.
  odbc_ = session;
  session_ = session;
  const std::unique_ptr<UpdateLock> lock = Lock();
  if (!lock) {
    throw HostError(kExitLocked,
                    Tr("another run holds {}; try again when it has finished", display_));
  }
  Check({});
  platform::ResultSet rs =
      session->Query("SELECT COUNT(*) FROM sys.objects WHERE is_ms_shipped = 0", 1);
  if (!rs.rows.empty() && rs.rows[0][0].i != 0) Refuse(Tr("database is not empty: {}", display_));
  {
    platform::console::Phase creating(phases_.get(), Tr("Creating {}", display_));
    platform::InTransaction(*session, [&] { fill(*session); });
  }
  if (complete) complete(session);
}

std::string OdbcTarget::Restore(const std::string& /*from*/, const BackupOptions& /*o*/) {
  Refuse(
      T("restore works on SQLite files; restore a SQL Server database with the server's own "
        "tools (RESTORE DATABASE)"));
}

}  // namespace dbu::host
