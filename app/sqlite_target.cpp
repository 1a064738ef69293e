// A SQLite file as the host's target: the checks and copies that work on the file itself, with a
// plain connection that never goes through the T-SQL layer, so a foreign or broken file is refused
// exactly as it is. The checks and the session share one connection: the layer takes it over
// once the file is known to be a practice database, so the schema is read once.
#include "app/sqlite_target.h"

#include <fmt/chrono.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

#include "app/file_guard.h"
#include "app/host_error.h"
#include "app/i18n.h"
#include "app/interrupt.h"
#include "app/phases.h"
#include "app/session_opener.h"
#include "component/runtime/version.h"
#include "platform/database/session_service.h"
#include "platform/os/arguments.h"
#include "platform/os/files.h"
#include "platform/os/lock.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/sqlite/sqlite_functions.h"
#include "platform/sqlite/sqlite_session.h"
#include "platform/sqlite/sqlite_upgrade.h"

namespace dbu::host {
namespace fs = std::filesystem;
namespace console = platform::console;

namespace {

// Paths are UTF-8 strings here; these two are their only ways to and from the file system's.
fs::path P(const std::string& utf8) {
  return os::PathFromUtf8(utf8);
}
std::string U(const fs::path& path) {
  return os::Utf8FromPath(path);
}

int CompareCi(void*, int na, const void* a, int nb, const void* b) {
  return platform::sqlite::CompareCi(
      std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
      std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)));
}

}  // namespace

namespace {

// How a reader opens a file: read-only, and where the file is in write-ahead-log mode with no log
// beside it (nothing is using it, nothing waits in a log) as an immutable file, so that SQLite
// makes no log and no index file for it that a read-only connection could not remove again.
// Otherwise ("mode=ro") the existing log is read as it is and SQLite's locks are taken.
std::string ReaderUri(const std::string& path) {
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      uri += buf;
    } else {
      uri += c;
    }
  }
  char header[20] = {};
  std::ifstream in(P(path), std::ios::binary);
  const bool wal_mode = in.read(header, sizeof header) && header[18] == 2 && header[19] == 2;
  std::error_code ec;
  const bool log = fs::exists(P(path + "-wal"), ec) || fs::exists(P(path + "-journal"), ec);
  return uri + (wal_mode && !log ? "?immutable=1" : "?mode=ro");
}

}  // namespace

// DBU_SQL_TRACE=1 shows the host's own statements as the session shows its ("SQLite: ..."), on
// standard error; those on another file than the database (a backup, a copy) name it ("SQLite
// <file>: ...").
bool Tracing() {
  return os::Variable("DBU_SQL_TRACE") == "1";
}

// The database whose statements the trace shows without a file name: the first target's.
std::string& TracedDatabase() {
  static std::string path;
  return path;
}

int TraceHostStatement(unsigned type, void* label, void* statement, void*) {
  if (type != SQLITE_TRACE_STMT) return 0;
  char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
  std::cerr << *static_cast<const std::string*>(label) << (sql != nullptr ? sql : "") << '\n';
  sqlite3_free(sql);
  return 0;
}

// A plain connection to one file, without the T-SQL layer.
class PlainDb {
 public:
  // kRead only reads and leaves the file and its folder as they were: no checkpoint, and no
  // write-ahead log or index file left behind that was not there (see ReaderUri).
  static constexpr int kRead = -1;

  PlainDb(const std::string& path, const std::string& display, int flags) : display_(display) {
    const int rc = flags == kRead ? sqlite3_open_v2(ReaderUri(path).c_str(), &db_,
                                                    SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
                                  : sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (flags == kRead && db_ != nullptr) {
      sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    if (rc != SQLITE_OK) Fail(rc);
    if (Tracing()) {
      const std::string file = U(fs::absolute(P(path)).lexically_normal());
      trace_label_ = file == TracedDatabase() ? "SQLite: " : "SQLite " + file + ": ";
      sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &TraceHostStatement, &trace_label_);
    }
    sqlite3_extended_result_codes(db_, 1);
    // Files made by earlier versions name the layer's case-insensitive collation in their
    // schema; checking their indexes needs it.
    sqlite3_create_collation_v2(db_, "dbu_ci", SQLITE_UTF8, nullptr, &CompareCi, nullptr);
  }
  ~PlainDb() { sqlite3_close_v2(db_); }
  PlainDb(const PlainDb&) = delete;
  PlainDb& operator=(const PlainDb&) = delete;

  sqlite3* get() const { return db_; }

  // Names this connection in the trace "SQLite <file> (<role>): ": a second connection to the
  // database, apart from the one the session takes over.
  void TraceAs(const std::string& file, const std::string& role) {
    if (!trace_label_.empty()) trace_label_ = "SQLite " + file + " (" + role + "): ";
  }

  // In the trace: what this connection does that is no statement ("-- " and the text).
  void Note(const std::string& what) const {
    if (!trace_label_.empty()) std::cerr << trace_label_ << "-- " << what << '\n';
  }

  // Hands the connection over (to the session, which closes it and traces on its own).
  sqlite3* Release() {
    sqlite3_trace_v2(db_, 0, nullptr, nullptr);
    sqlite3* db = db_;
    db_ = nullptr;
    return db;
  }

  [[noreturn]] void Fail(int rc) const {
    const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    Refuse(Tr("cannot open database {}: {}", display_, why));
  }

  // The first column of every row, as text ("" for NULL).
  std::vector<std::string> Column(const std::string& sql) const {
    std::vector<std::string> out;
    const int rc = Rows(sql, out);
    if (rc != SQLITE_DONE) Fail(rc);
    return out;
  }

  bool HasTable(const std::string& name) const {
    return !Column("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '" + name +
                   "' COLLATE NOCASE")
                .empty();
  }

  // "" when SQLite's quick_check finds the file sound, otherwise its first finding. A damaged
  // page can also end the check itself (it reads the rows for their CHECK constraints): that is
  // its finding then.
  std::string QuickCheckProblem() const {
    std::vector<std::string> rows;
    const int rc = Rows("PRAGMA quick_check(1)", rows);
    if ((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB) return sqlite3_errmsg(db_);
    if (rc != SQLITE_DONE) Fail(rc);
    if (rows.size() == 1 && rows[0] == "ok") return "";
    return rows.empty() ? T("no answer") : rows[0];
  }

  // As QuickCheckProblem, with SQLite's full integrity_check (indexes against their tables too).
  std::string IntegrityProblem() const {
    std::vector<std::string> rows;
    const int rc = Rows("PRAGMA integrity_check(1)", rows);
    if ((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB) return sqlite3_errmsg(db_);
    if (rc != SQLITE_DONE) Fail(rc);
    if (rows.size() == 1 && rows[0] == "ok") return "";
    return rows.empty() ? T("no answer") : rows[0];
  }

 private:
  // Collects the first column of every row; returns SQLite's code at the end (SQLITE_DONE).
  int Rows(const std::string& sql, std::vector<std::string>& out) const {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
    if (rc != SQLITE_OK) Fail(rc);
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
      out.emplace_back(text != nullptr ? text : "");
    }
    return rc == SQLITE_DONE ? rc : sqlite3_extended_errcode(db_);
  }

  std::string display_;
  std::string trace_label_;  // "" when the trace is off
  sqlite3* db_ = nullptr;
};

namespace {

class FileLock : public UpdateLock {
 public:
  explicit FileLock(std::unique_ptr<os::FileLock> lock) : lock_(std::move(lock)) {}

 private:
  std::unique_ptr<os::FileLock> lock_;
};

// The file a database path names, symbolic links followed (the path itself where that fails).
std::string Followed(const std::string& path) {
  std::error_code ec;
  const fs::path followed = fs::weakly_canonical(P(path), ec);
  return ec ? path : U(followed);
}

// Eight hex digits that tell the databases of one file name apart in a shared backup folder: a
// hash (FNV-1a) of the database file's resolved path.
std::string PathMark(const std::string& resolved) {
  uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : resolved) {
    h = (h ^ c) * 1099511628211ull;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(h ^ (h >> 32)));
  return buf;
}

// Beside each backup, "<backup>.origin" names the database it is of (its resolved path).
std::string OriginFile(const std::string& backup) {
  return backup + ".origin";
}

std::string OriginOf(const std::string& backup) {
  std::ifstream in(P(OriginFile(backup)));
  std::string line;
  std::getline(in, line);
  return line;
}

// Where the backups of `database` go and what they are called: in the database's own folder
// "<file>.<YYVVBB>.bak"; in another folder, which several databases of one file name may share,
// "<file>.<mark>.<YYVVBB>.bak".
struct BackupNames {
  BackupNames(const std::string& database, const std::string& folder)
      : base(U(P(database).filename())), resolved(Followed(database)) {
    std::error_code ec;
    own_folder = folder.empty() || fs::equivalent(P(folder), P(database).parent_path(), ec);
    mark = PathMark(resolved);
  }
  std::string Name(int32_t version) const {
    return base + "." + (own_folder ? "" : mark + ".") + std::to_string(version) + ".bak";
  }
  // The version of a backup of this database's by its name, nullopt for any other name. A backup
  // that names its database in an origin file must name this one; a backup without one counts
  // only in the database's own folder (made by an earlier version) or by its mark.
  std::optional<int32_t> VersionOf(const fs::path& file) const {
    const std::string name = U(file.filename());
    if (!name.starts_with(base + ".") || !name.ends_with(".bak")) return std::nullopt;
    const std::string middle = name.substr(base.size() + 1, name.size() - base.size() - 5);
    const bool digits =
        middle.size() >= 6 &&
        std::all_of(middle.end() - 6, middle.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return std::nullopt;
    const std::string marked = middle.substr(0, middle.size() - 6);
    const bool plain = marked.empty();
    if (!plain && marked != mark + ".") return std::nullopt;
    const std::string origin = OriginOf(U(file));
    if (!origin.empty() ? origin != resolved : plain && !own_folder) return std::nullopt;
    return std::atoi(middle.substr(middle.size() - 6).c_str());
  }

  std::string base, resolved, mark;
  bool own_folder = true;
};

// The backups of a database in `folder`, newest first: by the version they hold, then by time,
// then by name.
std::vector<fs::path> BackupsOf(const std::string& database, const std::string& folder) {
  struct Found {
    int32_t version;
    fs::file_time_type time;
    fs::path path;
  };
  std::vector<Found> found;
  std::error_code ec;
  const BackupNames names(database, folder);
  for (const auto& entry : fs::directory_iterator(P(folder), ec)) {
    if (!entry.is_regular_file(ec)) continue;
    if (const std::optional<int32_t> v = names.VersionOf(entry.path())) {
      found.push_back({*v, entry.last_write_time(ec), entry.path()});
    }
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.version != b.version) return a.version > b.version;
    return a.time != b.time ? a.time > b.time : a.path > b.path;
  });
  std::vector<fs::path> out;
  for (auto& f : found) out.push_back(std::move(f.path));
  return out;
}

// Begins a read transaction on `db` and reads, so that its snapshot is taken: another program's
// write is waited for (rollback journal) up to the wait, after a one-line notice; then exit 3.
void BeginSnapshot(const PlainDb& db, const std::string& display, std::chrono::seconds wait) {
  auto begin = [&db] {
    const int rc = sqlite3_exec(db.get(), "BEGIN; SELECT count(*) FROM sqlite_master", nullptr,
                                nullptr, nullptr);
    if (rc != SQLITE_OK && sqlite3_get_autocommit(db.get()) == 0) {
      sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return rc;
  };
  sqlite3_busy_timeout(db.get(), 0);
  int rc = begin();
  if ((rc & 0xFF) == SQLITE_BUSY) {
    std::cerr << Tr("dbupdate: another program is writing to {}; waiting up to {} s for it to "
                    "finish",
                    display, wait.count())
              << "\n";
    sqlite3_busy_timeout(db.get(), static_cast<int>(wait.count() * 1000));
    rc = begin();
  }
  if ((rc & 0xFF) == SQLITE_BUSY) {
    throw HostError(kExitLocked, Tr("another program kept writing to {} for {} s; try again when "
                                    "it has finished (--wait SECONDS)",
                                    display, wait.count()));
  }
  if (rc != SQLITE_OK) db.Fail(rc);
}

// Copies the database behind `from` (named `display`) into the new file `to` with SQLite's online
// backup, all of it from one read snapshot: a consistent copy, also while another program writes,
// and one that another program's commits cannot restart for ever. Stops between steps when a stop
// was asked for. `what` says what the copy is for, in the user's language ("back up ... to ...").
// The copy is a phase on `phases` (none when null), `phase` its text for the copy's size
// ("Backup to ... (12 MB)"), with the pages copied as its progress.
void CopyDatabase(const PlainDb& from, const std::string& display, std::chrono::seconds wait,
                  const std::string& to, const std::string& what, console::PhaseDisplay* phases,
                  const std::function<std::string(int64_t bytes)>& phase) {
  BeginSnapshot(from, display, wait);
  PlainDb dest(to, to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // The size of the snapshot the copy takes; asked only where someone is shown it.
  int64_t bytes = 0;
  if (phases != nullptr) {
    const std::vector<std::string> size =
        from.Column("SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()");
    bytes = size.empty() ? 0 : std::atoll(size[0].c_str());
  }
  console::Phase copying(phases, phases != nullptr ? phase(bytes) : "");
  from.Note("online backup of main into " + to + " (sqlite3_backup_step)");
  sqlite3_backup* backup = sqlite3_backup_init(dest.get(), "main", from.get(), "main");
  if (backup == nullptr) Refuse(Tr("cannot {}: {}", what, sqlite3_errmsg(dest.get())));
  int rc;
  do {
    rc = sqlite3_backup_step(backup, 1024);
    const int pages = sqlite3_backup_pagecount(backup);
    copying.Progress(pages - sqlite3_backup_remaining(backup), pages);
    if (int sig = Interrupt::Requested(); sig != 0) {
      sqlite3_backup_finish(backup);
      throw HostError(kExitSignal + sig,
                      Tr("stopped while asked to {}; nothing was changed", what));
    }
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
  sqlite3_backup_finish(backup);
  sqlite3_exec(from.get(), "COMMIT", nullptr, nullptr, nullptr);  // the snapshot ends
  if (rc != SQLITE_DONE) {
    const int code = sqlite3_extended_errcode(dest.get());
    Refuse(Tr("cannot {}: {}", what, sqlite3_errstr(code != SQLITE_OK ? code : rc)));
  }
  // The copy is one self-contained file: no write-ahead log beside it.
  rc = sqlite3_exec(dest.get(), "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Refuse(Tr("cannot {}: {}", what, sqlite3_errmsg(dest.get())));
}

// The process id in a leftover's name, when the name is "<prefix><anything>.tmp-<pid>" with a
// companion's suffix or none (a file written beside its target, see FileBeside), 0 otherwise.
int LeftoverPid(const std::string& name, const std::string& prefix) {
  if (!name.starts_with(prefix)) return 0;
  std::string rest = name;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    if (rest.ends_with(suffix)) rest.resize(rest.size() - std::strlen(suffix));
  }
  const size_t at = rest.rfind(".tmp-");
  if (at == std::string::npos || at + 5 >= rest.size() || at + 1 < prefix.size()) return 0;
  const std::string digits = rest.substr(at + 5);
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<int>(std::stol(digits));
}

// Whether the process that made a leftover has ended (a process of another user counts as alive).
bool Ended(int pid) {
  return os::ProcessEnded(pid);
}

// Removes what runs that were killed left in `folder` of the files of `base` (a database file's
// name): temporary files of a create, restore or backup whose process has ended.
// `prefix` narrows it to this database's files in a folder others share ("<mark>.").
void SweepLeftovers(const std::string& folder, const std::string& base,
                    const std::string& prefix = "") {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(P(folder), ec)) {
    const std::string name = U(entry.path().filename());
    if (Ended(LeftoverPid(name, "." + base + "." + prefix)) && !entry.is_directory(ec)) {
      fs::remove(entry.path(), ec);
    }
  }
}

std::string Timestamp() {
  const std::tm tm = fmt::localtime(std::time(nullptr));
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// SQLite's own lock on a database file about to be replaced, held while the object lives: an
// exclusive lock, so that no other program reads, writes or checkpoints the file or its
// write-ahead log meanwhile. Another program's use of the file is waited for up to the wait,
// after a one-line notice; after it, HostError 3. A file SQLite cannot read (damaged, or no
// database at all) gets no lock: the update lock is all there is then. Writes nothing: the
// connection keeps its index of the write-ahead log in memory and neither checkpoints nor removes
// the log when it closes.
class SwapLock {
 public:
  SwapLock(const std::string& path, const std::string& display, std::chrono::seconds wait) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      Release();
      return;
    }
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_exec(db_, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db_, 0);
    int rc = Take();
    if (rc == SQLITE_BUSY) {
      std::cerr << Tr("dbupdate: another program is using {}; waiting up to {} s for it to let "
                      "go of the file",
                      display, wait.count())
                << "\n";
      sqlite3_busy_timeout(db_, static_cast<int>(wait.count() * 1000));
      rc = Take();
    }
    if (rc == SQLITE_BUSY) {
      Release();
      throw HostError(kExitLocked, Tr("another program kept using {} for {} s; nothing was "
                                      "replaced; try again when it has closed the file (--wait "
                                      "SECONDS)",
                                      display, wait.count()));
    }
    if (rc != SQLITE_OK) Release();
  }
  ~SwapLock() { Release(); }
  SwapLock(const SwapLock&) = delete;
  SwapLock& operator=(const SwapLock&) = delete;

 private:
  int Take() {
    const int rc = sqlite3_exec(db_, "BEGIN EXCLUSIVE; SELECT count(*) FROM sqlite_master", nullptr,
                                nullptr, nullptr);
    if (rc != SQLITE_OK && sqlite3_get_autocommit(db_) == 0) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return rc & 0xFF;
  }
  void Release() {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  sqlite3* db_ = nullptr;
};

// Whether a name is taken (also by a link that leads nowhere).
bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(P(path), ec));
}

// A second name for the current database, "<file>.replaced-<time>" (with "-2", "-3", ... when
// that name or one of its companions is taken), made as a hard link: the file stays at its path.
std::string LinkKept(const std::string& database) {
  const std::string stem = database + ".replaced-" + Timestamp();
  for (int n = 1;; ++n) {
    const std::string kept = n == 1 ? stem : stem + "-" + std::to_string(n);
    const std::vector<std::string> companions = CompanionFiles(kept);
    if (std::any_of(companions.begin(), companions.end(), Exists)) continue;
    const std::error_code why = os::HardLink(database, kept);
    if (!why) return kept;
    if (why != std::errc::file_exists) {
      Refuse(Tr("cannot keep the current file as {}: {}", kept, SystemReason(why)));
    }
  }
}

// Puts the new database written in `file` in place of `database` (the caller holds the update
// lock), under SQLite's exclusive lock on the current file. The path is never empty: the current
// file gets its kept name as a second name first (`keep`), then the new file is renamed over it.
// The current file's write-ahead log and journal go with it under the kept name (without `keep`:
// they are removed), its shared-memory index is removed; none of them is ever read with the new
// file. Without `replace`, a file that appeared at the path meanwhile is refused (left alone);
// companions without a database are removed. Returns the kept name, "" when nothing was kept.
std::string SwapIn(FileBeside& file, const std::string& database, const std::string& display,
                   std::chrono::seconds wait, bool keep, bool replace, const HostOptions& host) {
  const bool current = Exists(database);
  if (current && !replace) {
    Refuse(Tr("a file appeared meanwhile at {}; it was left alone", database));
  }
  std::optional<SwapLock> lock;
  if (current) lock.emplace(database, display, wait);
  host.ReachedStep("swap:locked");
  const std::string kept = current && keep ? LinkKept(database) : "";
  host.ReachedStep("swap:kept");
  // Where the system refuses to remove or replace a file that is held open (Windows), this
  // process lets go of it first; from here on the system itself refuses the removal and the rename
  // while another program holds it open, and the swap is undone. The update lock (on
  // <database>.lock there) still keeps every other run out.
  if (!os::OpenFilesMayBeReplaced()) lock.reset();
  // Companions moved off the path, to be put back should the rename fail.
  std::vector<std::pair<std::string, std::string>> moved;
  try {
    for (const std::string& companion : CompanionFiles(database)) {
      if (!Exists(companion)) continue;
      const std::string suffix = companion.substr(database.size());
      std::string to;
      if (!kept.empty() && suffix != "-shm") {
        to = kept + suffix;
        if (const std::error_code why = os::HardLink(companion, to)) {
          Refuse(Tr("cannot keep the current file as {}: {}", to, SystemReason(why)));
        }
        moved.emplace_back(companion, to);
      }
      if (const std::error_code why = os::RemoveFile(companion)) {
        Refuse(Tr("cannot remove {}: {}", companion, SystemReason(why)));
      }
    }
    host.ReachedStep("swap:companions");
    file.Commit(replace);
    host.ReachedStep("swap:renamed");
  } catch (...) {
    for (const auto& [at, to] : moved) {
      if (Exists(at) || !os::HardLink(to, at)) os::RemoveFile(to);
    }
    if (!kept.empty()) os::RemoveFile(kept);
    throw;
  }
  return kept;
}

}  // namespace

SqliteTarget::SqliteTarget(const std::string& spec, const TargetOptions& o) : options_(o) {
  path_ = U(fs::absolute(P(spec)).lexically_normal());
  display_ = path_;
  if (TracedDatabase().empty()) TracedDatabase() = path_;
}

SqliteTarget::~SqliteTarget() = default;

std::string SqliteTarget::DefaultDataDir() const {
  return Folder();
}

std::string SqliteTarget::Folder() const {
  return U(P(path_).parent_path());
}

std::string SqliteTarget::DefaultLog() const {
  return path_ + ".log";
}

void SqliteTarget::RefuseOwnFile(const std::string& file, const std::string& what) const {
  RefuseDatabaseFile(file, path_, what);
}

std::error_code SqliteTarget::FileError() const {
  if (type_) return {};
  std::error_code ec;
  const fs::file_type type = fs::status(P(path_), ec).type();
  if (ec) return ec;
  type_ = type;
  return {};
}

void SqliteTarget::RequireFile() const {
  if (const std::error_code error = FileError()) {
    if (error == std::errc::no_such_file_or_directory) {
      Refuse(Tr("database file not found: {}", display_));
    }
    Refuse(Tr("cannot reach the database file {}: {}", display_, SystemReason(error)));
  }
  if (*type_ == fs::file_type::directory) {
    Refuse(Tr("not a database file but a folder: {}", display_));
  }
  if (*type_ != fs::file_type::regular) Refuse(Tr("not a regular file: {}", display_));
}

std::unique_ptr<UpdateLock> SqliteTarget::Lock() {
  RequireFile();
  // The lock does not stand in the way of SQLite's own locks on the same file (os/lock.h).
  std::error_code why;
  std::unique_ptr<os::FileLock> lock = os::FileLock::TryExclusive(path_, why);
  if (why) Refuse(Tr("cannot open the database file {}: {}", display_, SystemReason(why)));
  if (!lock) return nullptr;
  const std::string file = Followed(path_);
  SweepLeftovers(U(P(file).parent_path()), U(P(file).filename()));
  return std::make_unique<FileLock>(std::move(lock));
}

void SqliteTarget::Check(const CheckOptions& o) {
  RequireFile();
  if (os::CheckReadWrite(path_)) {
    Refuse(Tr("the database file is not readable and writable for this user: {}", display_));
  }
  const std::string folder = U(P(path_).parent_path());
  if (os::CheckCreateIn(folder)) {
    Refuse(
        Tr("the database's folder is not writable for this user (SQLite keeps its write-ahead "
           "log there): {}",
           folder));
  }
  PlainDb& db = Connection();
  if (!db.HasTable(platform::kVersionTable)) {
    Refuse(Tr("not a practice database (no version table): {}", display_));
  }
  practice_ = true;
  if (!o.skip_check) {
    std::string problem;
    {
      console::Phase checking(phases_.get(), Tr("Checking {}", display_));
      problem = db.QuickCheckProblem();
    }
    if (!problem.empty()) {
      Refuse(
          Tr("the database file fails SQLite's quick_check: {} ({}); restore a backup with "
             "`dbupdate restore`, or repair it first; --skip-check skips this check",
             problem, display_));
    }
  }
  WaitForWriters(db);
}

// Another program's write transaction: wait for its end (a one-line notice first), up to the
// wait; then give up with exit 3. Nothing is written: the probe transaction is rolled back.
void SqliteTarget::WaitForWriters(const PlainDb& db) const {
  sqlite3_busy_timeout(db.get(), 0);
  int rc = sqlite3_exec(db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if ((rc & 0xFF) == SQLITE_BUSY) {
    std::cerr << Tr("dbupdate: another program is writing to {}; waiting up to {} s for it to "
                    "finish",
                    display_, options_.wait.count())
              << "\n";
    sqlite3_busy_timeout(db.get(), static_cast<int>(options_.wait.count() * 1000));
    rc = sqlite3_exec(db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  }
  if ((rc & 0xFF) == SQLITE_BUSY) {
    throw HostError(kExitLocked, Tr("another program kept writing to {} for {} s; try again when "
                                    "it has finished (--wait SECONDS)",
                                    display_, options_.wait.count()));
  }
  if (rc != SQLITE_OK) db.Fail(rc);
  sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// The file's connection until the session takes it over.
PlainDb& SqliteTarget::Connection() {
  if (!connection_) {
    // A reader opens the file as PlainDb::kRead does (read-only, leaving nothing behind) and the
    // session refuses every write.
    connection_ = std::make_unique<PlainDb>(
        path_, display_, options_.read_only ? PlainDb::kRead : SQLITE_OPEN_READWRITE);
  }
  return *connection_;
}

void SqliteTarget::CloseFile() {
  session_.reset();
  connection_.reset();
  practice_ = false;
}

void SqliteTarget::CheckPages() {
  std::optional<console::Phase> checking(std::in_place, phases_.get(), Tr("Checking {}", display_));
  std::string problem;
  if (session_) {
    // The session has the connection now: the check runs on it.
    const std::string first =
        std::dynamic_pointer_cast<platform::SqliteSession>(session_)->QuickCheck();
    problem = first == "ok" ? "" : first.empty() ? T("no answer") : first;
  } else {
    problem = Connection().QuickCheckProblem();
  }
  checking.reset();
  if (!problem.empty()) {
    Refuse(
        Tr("the database file fails SQLite's quick_check: {} ({}); restore a backup with "
           "`dbupdate restore`, or repair it first; --skip-check skips this check",
           problem, display_));
  }
}

void SqliteTarget::HoldWriteLock() {
  auto session = std::dynamic_pointer_cast<platform::SqliteSession>(session_);
  if (!session || session->HoldsWriteLock()) return;
  try {
    session->HoldWriteLock();
  } catch (const platform::SessionError& e) {
    if ((e.native & 0xFF) == SQLITE_BUSY) {
      throw HostError(kExitLocked, Tr("another program kept writing to {} for {} s; try again "
                                      "when it has finished (--wait SECONDS)",
                                      display_, options_.wait.count()));
    }
    Refuse(Tr("cannot open database {}: {}", display_, e.what()));
  }
}

std::string SqliteTarget::HealthProblem() {
  RequireFile();
  return session_ ? "" : Connection().QuickCheckProblem();
}

std::shared_ptr<platform::Session> SqliteTarget::Session() {
  if (session_) return session_;
  RequireFile();
  // A foreign file is refused before the layer takes the connection over. Opening through the
  // layer writes nothing; a run that only reads opens the file read-only, so it cannot write.
  PlainDb& db = Connection();
  if (!practice_ && !db.HasTable(platform::kVersionTable)) {
    Refuse(Tr("not a practice database (no version table): {}", display_));
  }
  try {
    // Every transaction of the update begins as a write transaction, so waiting for another
    // program's writer works at every point of it.
    platform::SqliteSession::Options session;
    session.wait = options_.wait;
    session_ = OpenSqliteSession(db.Release(),
                                 options_.read_only ? platform::SqliteSession::Mode::ReadOnly
                                                    : platform::SqliteSession::Mode::ReadWrite,
                                 options_.host, std::move(session));
    connection_.reset();
  } catch (const platform::SessionError& e) {
    Refuse(Tr("cannot open database {}: {}", display_, e.what()));
  }
  return session_;
}

std::optional<std::string> SqliteTarget::Upgrade() {
  auto session = std::dynamic_pointer_cast<platform::SqliteSession>(Session());
  if (!session || !platform::NeedsUpgrade(*session)) return std::nullopt;
  console::Phase converting(phases_.get(),
                            Tr("Converting {} to the form of this version", display_));
  try {
    return platform::UpgradeToOrdinaryFile(*session).Summary();
  } catch (const platform::SessionError& e) {
    throw HostError(kExitFailed,
                    Tr("cannot convert {} to the form of this version: {}", display_, e.what()));
  }
}

std::optional<std::string> SqliteTarget::Backup(int32_t version, const BackupOptions& o,
                                                std::string& /*warning*/) {
  if (!o.enabled) return std::nullopt;
  const std::string folder = o.folder.empty() ? Folder() : o.folder;
  if (!fs::is_directory(P(folder))) Refuse(Tr("the backup folder is no folder: {}", folder));
  if (const std::error_code why = os::CheckCreateIn(folder)) {
    Refuse(
        Tr("cannot write backups to {}: {}; the update did not start (name another folder with "
           "--backup-dir, or skip the backup with --no-backup)",
           folder, SystemReason(why)));
  }
  const BackupNames names(path_, folder);
  SweepLeftovers(folder, names.base, names.own_folder ? "" : names.mark + ".");
  const std::string dest = U(P(folder) / P(names.Name(version)));
  RefuseOwnFile(dest, "--backup-dir");
  RequireRegularOrMissing(dest, Tr("the backup {}", dest));
  // From the copy to the session's first write the session holds the write lock (readers go on):
  // the copy then holds the very pages the first change finds, so checking the copy checks the
  // file, once. A damage found is said in the words of the file's own check, which then confirms
  // it on the file: a copy that went wrong on its way is no damage of the file.
  HoldWriteLock();
  {
    FileBeside file(dest);
    try {
      PlainDb source(path_, display_, SQLITE_OPEN_READWRITE);
      source.TraceAs(path_, "the backup's reader");
      CopyDatabase(source, display_, options_.wait, file.temp(),
                   Tr("back up {} to {}; the update did not start (free space, name another "
                      "folder with --backup-dir, or skip the backup with --no-backup)",
                      display_, dest),
                   phases_.get(), [&dest](int64_t bytes) {
                     return Tr("Backup to {} ({})", dest, Megabytes(bytes));
                   });
    } catch (const HostError& e) {
      if (o.check_pages && e.exit_code < kExitSignal) CheckPages();
      throw;
    }
    options_.host.ReachedStep("backup:copied");
    if (o.check_pages) {
      std::string problem;
      {
        console::Phase checking(phases_.get(), Tr("Checking {}", dest));
        problem = PlainDb(file.temp(), dest, SQLITE_OPEN_READWRITE).QuickCheckProblem();
      }
      if (!problem.empty()) {
        CheckPages();
        Refuse(Tr("the backup {} fails its check: {}", dest, problem));
      }
    }
    options_.host.ReachedStep("backup:checked");
    file.Commit(true);
  }
  {
    // Which database the backup is of (a backup without it counts by its name alone).
    FileBeside origin(OriginFile(dest));
    std::ofstream out(P(origin.temp()), std::ios::trunc);
    out << names.resolved << "\n";
    if (!out.flush()) {
      Refuse(Tr("cannot back up {} to {}: {}", display_, OriginFile(dest), SystemReason(errno)));
    }
    out.close();
    origin.Commit(true);
  }
  // The newest backups are kept, the one just made always; older ones of this database go.
  std::vector<fs::path> all = BackupsOf(path_, folder);
  size_t kept = 0;
  for (const fs::path& backup : all) {
    if (backup == dest || kept < static_cast<size_t>(std::max(o.keep, 1)) - 1) {
      if (backup != dest) ++kept;
      continue;
    }
    std::error_code ec;
    fs::remove(backup, ec);
    fs::remove(P(OriginFile(U(backup))), ec);
  }
  return dest;
}

// Every statement of the filling checks for a stop first, so a stopped create ends between
// statements and its temporary file is removed.
class StoppableSession : public platform::ForwardingSession {
 public:
  using ForwardingSession::ForwardingSession;
  void Execute(const std::string& tsql) override {
    Check();
    ForwardingSession::Execute(tsql);
  }
  platform::ResultSet Query(const std::string& tsql, size_t max_rows) override {
    Check();
    return ForwardingSession::Query(tsql, max_rows);
  }

 private:
  static void Check() {
    if (int sig = Interrupt::Requested(); sig != 0) {
      throw HostError(kExitSignal + sig, T("stopped; no database was made"));
    }
  }
};

void SqliteTarget::Create(const std::function<void(platform::Session&)>& fill, bool replace,
                          const Completion& complete) {
  RequireRegularOrMissing(path_, "--db");
  std::unique_ptr<UpdateLock> lock;
  if (fs::exists(P(path_))) {
    if (!replace) {
      Refuse(Tr("database file exists already: {} (use --force to replace it)", display_));
    }
    lock = Lock();
    if (!lock) {
      throw HostError(kExitLocked,
                      Tr("another run holds {}; try again when it has finished", display_));
    }
  }
  std::error_code ec;
  fs::create_directories(P(path_).parent_path(), ec);
  FileBeside file(path_);
  try {
    auto raw =
        OpenSqliteSession(file.temp(), platform::SqliteSession::Mode::ReadWrite, options_.host);
    auto session = std::make_shared<StoppableSession>(raw);
    {
      console::Phase creating(phases_.get(), Tr("Creating {}", display_));
      // One transaction: one sync to disk instead of one per schema statement.
      platform::InTransaction(*session, [&] { fill(*session); });
    }
    if (complete) complete(session);
  } catch (const platform::SessionError& e) {
    Refuse(Tr("cannot create database {}: {}", display_, e.what()));
  }
  std::string problem;
  {
    console::Phase checking(phases_.get(), Tr("Checking {}", display_));
    problem = PlainDb(file.temp(), path_, PlainDb::kRead).IntegrityProblem();
  }
  if (!problem.empty()) {
    Refuse(Tr("the new database fails SQLite's integrity_check: {}; {} was left as it was", problem,
              display_));
  }
  // Over an existing file only with `replace` (checked above, under the lock).
  SwapIn(file, path_, display_, options_.wait, false, lock != nullptr, options_.host);
}

namespace {

// The settings of a copy: the defaults, its sessions made as the original's are.
TargetOptions CopyOptions(const HostOptions& host) {
  TargetOptions o;
  o.host = host;
  return o;
}

// A copy in a temporary folder of its own, removed with everything in it when the copy goes.
class TemporaryCopy : public SqliteTarget {
 public:
  TemporaryCopy(const std::string& path, std::string folder, const std::string& display_of_original,
                const HostOptions& host)
      : SqliteTarget(path, CopyOptions(host)), folder_(std::move(folder)) {
    display_ = Tr("a copy of {}", display_of_original);
  }
  ~TemporaryCopy() override {
    CloseFile();  // closed before its files go
    std::error_code ec;
    fs::remove_all(P(folder_), ec);
  }

 private:
  std::string folder_;
};

}  // namespace

std::unique_ptr<DatabaseTarget> SqliteTarget::RehearsalCopy() {
  // Named after this process, so that a later run removes it should this one be killed.
  const fs::path temp = fs::temp_directory_path();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(temp, ec)) {
    const std::string name = U(entry.path().filename());
    if (!name.starts_with("dbupdate-rehearsal-")) continue;
    const std::string pid = name.substr(19, name.find('-', 19) - 19);
    if (!pid.empty() && pid.size() <= 9 &&
        pid.find_first_not_of("0123456789") == std::string::npos &&
        Ended(static_cast<int>(std::stol(pid)))) {
      fs::remove_all(entry.path(), ec);
    }
  }
  std::error_code why;
  const std::string folder = os::MakeUniqueFolder(
      U(temp / P("dbupdate-rehearsal-" + std::to_string(os::ThisProcessId()) + "-XXXXXX")), why);
  if (folder.empty()) {
    Refuse(Tr("cannot make a temporary folder for the copy: {}", SystemReason(why)));
  }
  const std::string copy = U(P(folder) / P(path_).filename());
  try {
    PlainDb source(path_, display_, PlainDb::kRead);
    source.TraceAs(path_, "the rehearsal's reader");
    CopyDatabase(source, display_, options_.wait, copy,
                 Tr("copy {} for the rehearsal into {} (free space there, or set TMPDIR to "
                    "another folder)",
                    display_, folder),
                 phases_.get(), [this](int64_t bytes) {
                   return Tr("Copying {} for the rehearsal ({})", display_, Megabytes(bytes));
                 });
  } catch (...) {
    std::error_code ec;
    fs::remove_all(P(folder), ec);
    throw;
  }
  auto made = std::make_unique<TemporaryCopy>(copy, folder, display_, options_.host);
  made->ShowPhases(phases_);
  return made;
}

namespace {

// The backup to restore: the one named, or the newest of the database's in `folder`.
std::string ChosenBackup(const std::string& from, const std::string& database,
                         const std::string& display, const std::string& folder) {
  std::string source = from;
  if (source.empty()) {
    std::vector<fs::path> backups = BackupsOf(database, folder);
    if (backups.empty()) {
      Refuse(Tr("no backup of {} found in {} (name one with --from)", display, folder));
    }
    source = U(backups.front());
  }
  return U(fs::absolute(P(source)).lexically_normal());
}

// The version a backup holds, once it is known to be a healthy practice database that records
// exactly one version, as the update demands of a database.
int32_t CheckedBackupVersion(const std::string& source, const HostOptions& host,
                             console::PhaseDisplay* phases) {
  std::error_code ec;
  const fs::file_type type = fs::status(P(source), ec).type();
  if (ec || type == fs::file_type::not_found) Refuse(Tr("backup not found: {}", source));
  if (type != fs::file_type::regular) Refuse(Tr("the backup is no regular file: {}", source));
  PlainDb backup(source, source, PlainDb::kRead);
  if (!backup.HasTable(platform::kVersionTable)) {
    Refuse(Tr("not a practice database (no version table): {}", source));
  }
  std::string problem;
  {
    console::Phase checking(phases, Tr("Checking {}", source));
    problem = backup.QuickCheckProblem();
  }
  if (!problem.empty()) {
    Refuse(Tr("the backup fails SQLite's quick_check: {} ({})", problem, source));
  }
  try {
    auto session =
        OpenSqliteSession(backup.Release(), platform::SqliteSession::Mode::ReadOnly, host);
    return ReadPracticeVersion(*session, source);
  } catch (const platform::SessionError& e) {
    Refuse(Tr("cannot open database {}: {}", source, e.what()));
  }
}

}  // namespace

std::string SqliteTarget::Restore(const std::string& from, const BackupOptions& o) {
  const std::string source =
      ChosenBackup(from, path_, display_, o.folder.empty() ? Folder() : o.folder);
  RequireRegularOrMissing(path_, "--db");
  RefuseOwnFile(source, "--from");
  // Through a symbolic link, the file it points to is restored; the link stays.
  const std::string database = Followed(path_);
  const int32_t version = CheckedBackupVersion(source, options_.host, phases_.get());
  // A backup of another database (in a folder several share) is never chosen, only named; the
  // result then says whose it was.
  const std::string origin = OriginOf(source);
  const bool foreign = !origin.empty() && origin != Followed(path_);
  std::unique_ptr<UpdateLock> lock;
  const bool current = Exists(database);
  if (current && !(lock = Lock())) {
    throw HostError(kExitLocked,
                    Tr("another run holds {}; try again when it has finished", display_));
  }
  FileBeside file(database);
  {
    PlainDb backup(source, source, PlainDb::kRead);
    CopyDatabase(backup, source, options_.wait, file.temp(),
                 Tr("restore {} from {}", display_, source), phases_.get(), [&](int64_t bytes) {
                   return Tr("Restoring {} from {} ({})", display_, source, Megabytes(bytes));
                 });
  }
  options_.host.ReachedStep("restore:copied");
  std::string problem;
  {
    console::Phase checking(phases_.get(), Tr("Checking {}", display_));
    problem = PlainDb(file.temp(), database, PlainDb::kRead).IntegrityProblem();
  }
  if (!problem.empty()) {
    Refuse(Tr("the restored copy fails SQLite's integrity_check: {}; {} was left as it was",
              problem, display_));
  }
  options_.host.ReachedStep("restore:checked");
  const std::string kept =
      SwapIn(file, database, display_, options_.wait, true, current, options_.host);
  std::string done = Tr("Restored {} from {}", display_, source);
  done += Tr(" (version {})", rt::VersionDisplay(version));
  if (foreign) done += Tr(", a backup of {}", origin);
  done += kept.empty() ? "." : Tr("; the previous file is kept as {}.", kept);
  return done;
}

}  // namespace dbu::host
