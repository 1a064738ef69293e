// The host's safety promises through the real binary: dangerous paths refused, the version and
// the file checked before the first build, another program's writer waited for, a backup before
// the first change and a restore that brings it back, signals that stop cleanly, and write errors
// of the log and events reported instead of hidden.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/session_service.h"
#include "platform/os/local_files.h"
#include "platform/os/signals.h"
#include "platform/sqlite/sqlite_session.h"
#include "testing/child_process.h"
#include "testing/db_snapshot.h"
#include "testing/temp_dir.h"

namespace dbu::host {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;  // exit code; 128 + n when ended by signal n
  std::string out, err;
};

using testing::ReadFile;

// How a child is started and watched.
struct RunOptions {
  // Called with each line the child writes to the events pipe (--events DIR/events.pipe), and
  // the child's pid; the run then reads that pipe.
  std::function<void(const std::string& line, pid_t child)> on_event;
  // Called once after the start, with the child's pid.
  std::function<void(pid_t child)> at;
  // NAME=VALUE settings of the child's environment.
  std::vector<std::string> env;
};

// Runs dbupdate with `args` in `dir`. The child's SIGINT and SIGTERM dispositions are the
// defaults, as a terminal gives them.
Outcome Dbu(const fs::path& dir, const std::vector<std::string>& args, const RunOptions& o = {}) {
  const fs::path pipe_path = dir / "events.pipe";
  if (o.on_event) {
    fs::remove(pipe_path);
    testing::MakeFifo(pipe_path.string());
  }
  testing::ChildOptions child;
  child.env = o.env;
  child.cwd = dir.string();
  child.default_signals = true;
  child.running = [&](pid_t pid, int) {
    if (o.on_event) {
      testing::ReadFifoLines(pipe_path.string(), pid,
                             [&](const std::string& line) { o.on_event(line, pid); });
    }
    if (o.at) o.at(pid);
  };
  std::vector<std::string> argv{DBUPDATE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  const testing::ChildResult c = testing::RunChild(argv, child);
  fs::remove(pipe_path);
  Outcome r;
  r.code = c.signal != 0 ? 128 + c.signal : c.code;
  r.out = c.out;
  r.err = c.err;
  return r;
}

void Sql(const std::string& db, const std::string& sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error != nullptr ? error : "") << "\n" << sql;
  sqlite3_free(error);
  sqlite3_close(raw);
}

// A process that holds a lock until it is killed: the update lock, as a running update does, or a
// write transaction of another program for `seconds`.
os::Child Hold(const std::string& db, bool write_transaction, int seconds = 3600) {
  return write_transaction ? testing::StartHelper({"open", db, "write", std::to_string(seconds)})
                           : testing::StartHelper({"lock", db});
}

// A small tmpfs mounted for one test (root only), or nothing where mounting is not allowed.
class SmallDisk {
 public:
  SmallDisk(const fs::path& at, const char* size) : at_(at) {
    fs::create_directories(at);
    mounted_ = testing::MountSmallDisk(at.string(), size);
  }
  ~SmallDisk() {
    if (mounted_) testing::UnmountSmallDisk(at_.string());
  }
  bool mounted() const { return mounted_; }
  // Fills what is left, so every further write fails with ENOSPC.
  void Fill() const {
    std::ofstream filler(at_ / "filler", std::ios::binary);
    std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// Windows has no SIGTERM for a console program: the one stop it passes on to a child is
// Ctrl-Break, which counts as SIGINT.
constexpr const char* kNoSigterm =
    "Windows passes no SIGTERM on: a child's stop is Ctrl-Break, which counts as SIGINT";

class SafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.Path();
    fs::permissions(dir_, fs::perms::all);  // an ordinary user's child works here too
    db_ = (dir_ / "praxis.db").string();
  }

  Outcome Dbu(const std::vector<std::string>& args, const RunOptions& o = {}) {
    std::vector<std::string> expanded;
    for (const auto& a : args) expanded.push_back(Expand(a));
    return host::Dbu(dir_, expanded, o);
  }
  void Create(const std::string& version = "200100") {
    Outcome r = Dbu({"create", "--db", db_, "--version", version, "--scale", "40"});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  int32_t Version() {
    platform::SqliteSession session(db_);
    return platform::ReadDBVersion(session);
  }
  testing::DbSnapshot Snapshot(const std::string& db) {
    platform::SqliteSession session(db);
    return testing::TakeSnapshot(session);
  }
  // Replaces DIR by the test's folder.
  std::string Expand(std::string text) const { return testing::ExpandDir(std::move(text), dir_); }
  // Every file of the folder with its bytes, and what kind of file it is.
  std::map<std::string, std::string> Files() const { return testing::FolderFiles(dir_); }

  testing::TempDir temp_;
  fs::path dir_;
  std::string db_;
};

// Refused before anything is written: the exit code, the message, and every file as it was.
struct Refusal {
  const char* name;
  const char* version;                               // of the database made first; nullptr: none
  std::function<void(const fs::path& dir)> prepare;  // what else the case needs
  std::vector<std::string> args;                     // DIR stands for the test's folder
  int code;
  std::string err;
  // Why the case cannot be made on Windows; nullptr where it can.
  const char* not_on_windows = nullptr;
};

void PrintTo(const Refusal& c, std::ostream* os) {
  *os << c.name;
}

class RefusalTest : public SafetyTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, IsRefusedBeforeAnythingIsWritten) {
  const Refusal& c = GetParam();
  if (c.not_on_windows != nullptr && os::ThisSystem() == os::System::kWindows) {
    GTEST_SKIP() << c.not_on_windows;
  }
  if (c.version != nullptr) Create(c.version);
  if (c.prepare) c.prepare(dir_);
  const auto before = Files();
  Outcome r = Dbu(c.args);
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Expand(c.err));
  EXPECT_EQ(Files(), before) << "a file changed, appeared or vanished";
}

// The version table holds `values` (SQL literals), one row each.
std::function<void(const fs::path&)> VersionRows(std::vector<std::string> values) {
  return [values](const fs::path& dir) {
    // Values the column's CHECK constraint refuses, as a program that ignores it would leave.
    std::string sql = "PRAGMA ignore_check_constraints = ON; DELETE FROM tSysDBVersion;";
    for (const auto& v : values) {
      sql += "INSERT INTO tSysDBVersion (dlVersion, dcVersion) VALUES (" + v + ", 'x');";
    }
    Sql((dir / "praxis.db").string(), sql);
  };
}

const std::string kVersionTable = "dbupdate: the version table tSysDBVersion of DIR/praxis.db ";
// An update whose version cannot be read checks the file's pages first (a damage is named as
// such), and says so as a phase on stderr.
const std::string kChecked = "Checking DIR/praxis.db …\n";

const Refusal kRefusals[] = {
    {"EventsIntoTheDatabase",
     "200100",
     nullptr,
     {"update", "--db", "DIR/praxis.db", "--events", "DIR/praxis.db"},
     2,
     "dbupdate: --events must not name the database or one of its files: DIR/praxis.db\n"},
    {"LogIntoTheWriteAheadLog",
     "200100",
     nullptr,
     {"update", "--db", "DIR/praxis.db", "--log", "DIR/praxis.db-wal"},
     2,
     "dbupdate: --log must not name the database or one of its files: DIR/praxis.db-wal\n"},
    {"LogThroughASymlinkToTheDatabase",
     "200100",
     [](const fs::path& dir) { fs::create_symlink(dir / "praxis.db", dir / "alias.log"); },
     {"update", "--db", "DIR/praxis.db", "--log", "DIR/alias.log"},
     2,
     "dbupdate: --log must not name the database or one of its files: DIR/alias.log (the same "
     "file as DIR/praxis.db)\n"},
    {"EventsIntoAHardLinkOfTheDatabase",
     "200100",
     [](const fs::path& dir) { fs::create_hard_link(dir / "praxis.db", dir / "events.json"); },
     {"update", "--db", "DIR/praxis.db", "--events", "DIR/events.json"},
     2,
     "dbupdate: --events must not name the database or one of its files: DIR/events.json (the "
     "same file as DIR/praxis.db)\n"},
    {"CreateForceOverAFifo",
     nullptr,
     [](const fs::path& dir) { ASSERT_TRUE(testing::MakeFifo((dir / "praxis.db").string())); },
     {"create", "--db", "DIR/praxis.db", "--force"},
     2,
     "dbupdate: --db is a FIFO, not a file dbupdate may replace: DIR/praxis.db\n",
     "no FIFOs in a Windows file system"},
    {"CreateForceOverADevice",
     nullptr,
     [](const fs::path& dir) { fs::create_symlink("/dev/null", dir / "praxis.db"); },
     {"create", "--db", "DIR/praxis.db", "--force"},
     2,
     "dbupdate: --db is a device, not a file dbupdate may replace: DIR/praxis.db\n",
     "no device files in a Windows file system (/dev/null)"},
    {"CreateForceOverAFolder",
     nullptr,
     [](const fs::path& dir) { fs::create_directory(dir / "praxis.db"); },
     {"create", "--db", "DIR/praxis.db", "--force"},
     2,
     "dbupdate: --db is a folder, not a file dbupdate may replace: DIR/praxis.db\n"},
    {"ScaleBeyondItsBound",
     nullptr,
     nullptr,
     {"create", "--db", "DIR/praxis.db", "--scale", "99999999999999999999"},
     2,
     "dbupdate: --scale must be a whole number from 0 to 10000000 (rows of the large tables): "
     "99999999999999999999\n"},
    {"TwoVersionRows",
     "200100",
     VersionRows({"200110", "200100"}),
     {"update", "--db", "DIR/praxis.db"},
     2,
     kChecked + kVersionTable +
         "holds 2 rows (200110, 200100); a practice database records exactly one "
         "version\n"},
    {"NoVersionRow",
     "200100",
     VersionRows({}),
     {"status", "--db", "DIR/praxis.db"},
     2,
     kVersionTable + "holds 0 rows; a practice database records exactly one version\n"},
    // The column's CHECK constraint refuses a text: SQLite's quick_check finds it first, and
    // without that check the version check still does.
    {"TextVersion",
     "200100",
     VersionRows({"'abc'"}),
     {"update", "--db", "DIR/praxis.db"},
     2,
     kChecked +
         "dbupdate: the database file fails SQLite's quick_check: CHECK constraint failed in "
         "tSysDBVersion (DIR/praxis.db); restore a backup with `dbupdate restore`, or repair it "
         "first; "
         "--skip-check skips this check\n"},
    {"TextVersionWithoutQuickCheck",
     "200100",
     VersionRows({"'abc'"}),
     {"update", "--db", "DIR/praxis.db", "--skip-check"},
     2,
     kVersionTable + "holds 'abc', no version number (six digits, YYVVBB)\n"},
    {"ZeroVersion",
     "200100",
     VersionRows({"0"}),
     {"status", "--db", "DIR/praxis.db", "--json"},
     2,
     kVersionTable + "holds 0, no version number (six digits, YYVVBB)\n"},
    {"NegativeVersion",
     "200100",
     VersionRows({"-200100"}),
     {"update", "--db", "DIR/praxis.db"},
     2,
     kChecked + kVersionTable + "holds -200100, no version number (six digits, YYVVBB)\n"},
    {"VersionBeyond32Bits",
     "200100",
     VersionRows({"4295167396"}),
     {"update", "--db", "DIR/praxis.db", "--skip-check"},
     2,
     kVersionTable + "holds 4295167396, no version number (six digits, YYVVBB)\n"},
    {"FiveDigitVersion",
     "200100",
     VersionRows({"20010"}),
     {"update", "--db", "DIR/praxis.db"},
     2,
     kChecked + kVersionTable + "holds 20010, no version number (six digits, YYVVBB)\n"},
    {"TargetIsNoLongerAnOption",
     "200100",
     nullptr,
     {"update", "--db", "DIR/praxis.db", "--target", "200110"},
     2,
     "dbupdate: The following arguments were not expected: 200110 --target\nRun with --help for "
     "more information.\n"},
};

INSTANTIATE_TEST_SUITE_P(Host, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SafetyTest, ACorruptPageIsFoundBeforeTheFirstBuild) {
  Create();
  // Overwrite the last page, which belongs to one of the large tables that no build reads.
  const auto size = fs::file_size(db_);
  {
    std::fstream f(db_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size - 4096));
    f << std::string(4096, '\xff');
  }
  const std::string before = ReadFile(db_);
  Outcome r = Dbu({"update", "--db", db_});
  EXPECT_EQ(r.code, 2);
  // The phases as they came: the copy, its check, and the file's own that confirms the damage.
  const size_t said = r.err.find("dbupdate: ");
  ASSERT_NE(said, std::string::npos) << r.err;
  EXPECT_EQ(std::regex_replace(r.err.substr(0, said), std::regex(R"(\(\d+\.\d MB\))"), "(N MB)"),
            Expand("Backup to DIR/praxis.db.200100.bak (N MB) …\n"
                   "Checking DIR/praxis.db.200100.bak …\n"
                   "Checking DIR/praxis.db …\n"));
  EXPECT_TRUE(
      r.err.substr(said).starts_with("dbupdate: the database file fails SQLite's "
                                     "quick_check: "))
      << r.err;
  EXPECT_NE(r.err.find("; restore a backup with `dbupdate restore`, or repair it first; "
                       "--skip-check skips this check"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(db_), before);
  EXPECT_FALSE(fs::exists(db_ + ".log"));
  EXPECT_FALSE(fs::exists(db_ + ".200100.bak"));
}

// The file's pages are checked once per update: with a backup in the copy, made while the session
// holds the write lock that its first write then uses (no commit or rollback comes between);
// without a backup in the file; with --skip-check nowhere. Seen in the trace of what the host and
// the session hand to SQLite ("SQLite: " on the database, "SQLite <file>: " on another file).
TEST_F(SafetyTest, ThePagesAreCheckedOnceInTheCopyMadeUnderTheWriteLock) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> checks;  // which file each quick_check ran on
  } cases[] = {
      {{}, {"the backup"}},
      {{"--no-backup"}, {"the database"}},
      {{"--skip-check"}, {}},
      {{"--skip-check", "--no-backup"}, {}},
  };
  Create();
  const std::string fresh = (dir_ / "fresh.db").string();
  fs::copy_file(db_, fresh);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    fs::remove(db_);
    fs::copy_file(fresh, db_);
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().extension() == ".bak") fs::remove(entry.path());
    }
    std::vector<std::string> args = {"update", "--db", db_, "--quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunOptions traced;
    traced.env = {"DBU_SQL_TRACE=1"};
    const Outcome r = Dbu(args, traced);
    ASSERT_EQ(r.code, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    std::vector<std::string> lines;
    std::istringstream in(r.err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::string> checks;
    for (const std::string& l : lines) {
      if (l.find("PRAGMA quick_check") == std::string::npos) continue;
      checks.push_back(l.starts_with("SQLite: ") ? "the database" : "the backup");
    }
    EXPECT_EQ(checks, c.checks);
    const auto copy = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.starts_with("SQLite " + db_ +
                           " (the backup's reader): -- online backup of main "
                           "into ");
    });
    const bool backup =
        std::find(c.options.begin(), c.options.end(), "--no-backup") == c.options.end();
    ASSERT_EQ(copy != lines.end(), backup);
    if (!backup) continue;
    // On the database: the lock taken before the copy, and after it the first statement that is
    // no read a write, not the end of a transaction.
    auto before = std::find_if(std::make_reverse_iterator(copy), lines.rend(),
                               [](const std::string& l) { return l.starts_with("SQLite: "); });
    ASSERT_NE(before, lines.rend());
    EXPECT_EQ(*before, "SQLite: BEGIN IMMEDIATE");
    const auto after = std::find_if(copy + 1, lines.end(), [](const std::string& l) {
      return l.starts_with("SQLite: ") && !l.starts_with("SQLite: SELECT") &&
             !l.starts_with("SQLite: --") && !l.starts_with("SQLite: PRAGMA table_info") &&
             !l.starts_with("SQLite: PRAGMA index_list");
    });
    ASSERT_NE(after, lines.end());
    EXPECT_FALSE(after->starts_with("SQLite: COMMIT") || after->starts_with("SQLite: ROLLBACK") ||
                 after->starts_with("SQLite: BEGIN"))
        << *after;
  }
}

// An up-to-date database is answered before its pages are read: nothing is done, so nothing is
// risked, and a large file costs no check. The same damage is found once a build is pending.
TEST_F(SafetyTest, AnUpToDateDatabaseIsAnsweredBeforeItsPagesAreChecked) {
  Create("200122");
  const auto size = fs::file_size(db_);
  {
    std::fstream f(db_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size - 4096));
    f << std::string(4096, '\xff');
  }
  const std::string before = ReadFile(db_);
  Outcome r = Dbu({"update", "--db", db_});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Database " + db_ + " is at 20.01.22 (200122); nothing to do.\n");
  EXPECT_EQ(ReadFile(db_), before);
  {
    platform::SqliteSession session(db_);
    session.Execute("UPDATE tSysDBVersion SET dlVersion = 200121, dcVersion = N'20.01.21'");
  }
  Outcome pending = Dbu({"update", "--db", db_});
  EXPECT_EQ(pending.code, 2);
  EXPECT_TRUE(pending.err.starts_with(Expand("Backup to DIR/praxis.db.200121.bak (")))
      << pending.err;
  EXPECT_NE(pending.err.find(Expand("Checking DIR/praxis.db …\ndbupdate: the database file fails "
                                    "SQLite's quick_check: ")),
            std::string::npos)
      << pending.err;
}

TEST_F(SafetyTest, AnotherProgramsWriterIsWaitedForUpToTheWait) {
  Create();
  // Held for two seconds: the update says so, waits, and then runs.
  os::Child writer = Hold(db_, true, 2);
  Outcome waited = Dbu({"update", "--db", db_, "--quiet"});
  writer.Wait();
  EXPECT_EQ(waited.code, 0) << waited.err;
  EXPECT_EQ(waited.err, Expand("dbupdate: another program is writing to DIR/praxis.db; waiting up "
                               "to 30 s for it to finish\n"));
  EXPECT_EQ(Version(), 200122);

  // Held longer than the wait: exit 3, and nothing changed.
  db_ = (dir_ / "second.db").string();
  Create();
  writer = Hold(db_, true);
  const std::string before = ReadFile(db_);
  Outcome gave_up = Dbu({"update", "--db", db_, "--quiet", "--wait", "1"});
  writer.Kill();
  writer.Wait();
  EXPECT_EQ(gave_up.code, 3);
  EXPECT_EQ(gave_up.err,
            Expand("dbupdate: another program is writing to DIR/second.db; waiting up to 1 s for "
                   "it to finish\ndbupdate: another program kept writing to DIR/second.db for 1 "
                   "s; try again when it has finished (--wait SECONDS)\n"));
  EXPECT_EQ(ReadFile(db_), before);
  EXPECT_FALSE(fs::exists(db_ + ".200100.bak"));
}

TEST_F(SafetyTest, CreateAndRestoreTakeTheUpdateLock) {
  Create();
  ASSERT_EQ(Dbu({"update", "--db", db_, "--quiet"}).code, 0);
  os::Child update = Hold(db_, false);
  const auto before = Files();
  Outcome create = Dbu({"create", "--db", db_, "--force"});
  Outcome restore = Dbu({"restore", "--db", db_});
  update.Kill();
  update.Wait();
  EXPECT_EQ(create.code, 3);
  EXPECT_EQ(create.err, Expand("dbupdate: another run holds DIR/praxis.db; try again when it has "
                               "finished\n"));
  EXPECT_EQ(restore.code, 3);
  EXPECT_EQ(Files(), before);
}

TEST_F(SafetyTest, ABackupPrecedesTheUpdateAndTheNewestThreeAreKept) {
  Create();
  // Four older backups of this database and a file of another name.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (int i = 0; i < 4; ++i) {
    const fs::path p = dir_ / ("praxis.db.19050" + std::to_string(i) + ".bak");
    std::ofstream(p) << "alt";
    fs::last_write_time(p, old + std::chrono::minutes(i));
  }
  std::ofstream(dir_ / "praxis.db.old.bak") << "fremd";
  const testing::DbSnapshot original = Snapshot(db_);

  Outcome r = Dbu({"update", "--db", db_, "--quiet", "--events", "events.jsonl"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(db_ + ".200100.bak"));
  EXPECT_TRUE(fs::exists(dir_ / "praxis.db.190503.bak"));
  EXPECT_TRUE(fs::exists(dir_ / "praxis.db.190502.bak"));
  EXPECT_FALSE(fs::exists(dir_ / "praxis.db.190501.bak"));
  EXPECT_FALSE(fs::exists(dir_ / "praxis.db.190500.bak"));
  EXPECT_TRUE(fs::exists(dir_ / "praxis.db.old.bak")) << "not a backup of this database's name";
  EXPECT_EQ(Snapshot(db_ + ".200100.bak"), original) << "the backup is the database before";
  EXPECT_NE(r.out.find("Backup: " + db_ + ".200100.bak."), std::string::npos) << r.out;
  EXPECT_NE(ReadFile(db_ + ".log").find("  Backup: " + db_ + ".200100.bak\n"), std::string::npos);
  EXPECT_NE(ReadFile(dir_ / "events.jsonl").find("\"backup\":\"" + db_ + ".200100.bak\""),
            std::string::npos);

  // Elsewhere, or none at all.
  db_ = (dir_ / "second.db").string();
  Create();
  fs::create_directory(dir_ / "backups");
  ASSERT_EQ(Dbu({"update", "--db", db_, "--quiet", "--backup-dir", "DIR/backups"}).code, 0);
  // In a folder of its own the name bears a mark of the database (several may share the folder)
  // and the backup names its database beside it.
  std::vector<std::string> elsewhere;
  for (const auto& e : fs::directory_iterator(dir_ / "backups")) {
    elsewhere.push_back(e.path().filename().string());
  }
  std::sort(elsewhere.begin(), elsewhere.end());
  ASSERT_EQ(elsewhere.size(), 2u);
  EXPECT_TRUE(elsewhere[0].starts_with("second.db.") && elsewhere[0].ends_with(".200100.bak"))
      << elsewhere[0];
  EXPECT_EQ(elsewhere[1], elsewhere[0] + ".origin");
  EXPECT_EQ(ReadFile(dir_ / "backups" / elsewhere[1]), db_ + "\n");
  db_ = (dir_ / "third.db").string();
  Create();
  Outcome none = Dbu({"update", "--db", db_, "--quiet", "--no-backup"});
  ASSERT_EQ(none.code, 0);
  EXPECT_EQ(none.out.find("Backup:"), std::string::npos) << none.out;
  EXPECT_FALSE(fs::exists(db_ + ".200100.bak"));
}

TEST_F(SafetyTest, ABackupThatFailsForLackOfSpaceStopsTheUpdateBeforeAnyChange) {
  Create();
  SmallDisk disk(dir_ / "small", "64k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  const auto before = ReadFile(db_);
  Outcome r = Dbu({"update", "--db", db_, "--quiet", "--backup-dir", "DIR/small"});
  EXPECT_EQ(r.code, 2);
  // In a folder of its own the backup's name bears a mark of the database: eight hex digits.
  const std::string head = Expand("dbupdate: cannot back up DIR/praxis.db to DIR/small/praxis.db.");
  const std::string tail =
      ".200100.bak; the update did not start (free space, name another folder with "
      "--backup-dir, or skip the backup with --no-backup): database or disk is full\n";
  EXPECT_TRUE(r.err.starts_with(head) && r.err.ends_with(tail)) << r.err;
  EXPECT_EQ(r.err.size(), head.size() + 8 + tail.size()) << r.err;
  EXPECT_EQ(ReadFile(db_), before);
  EXPECT_EQ(Version(), 200100);
  EXPECT_TRUE(fs::is_empty(dir_ / "small")) << "no half-written backup is left";
}

TEST_F(SafetyTest, RestoreBringsBackTheDatabaseAsItWasAndKeepsTheReplacedFile) {
  Create();
  const testing::DbSnapshot original = Snapshot(db_);
  ASSERT_EQ(Dbu({"update", "--db", db_, "--quiet"}).code, 0);
  const testing::DbSnapshot updated = Snapshot(db_);

  Outcome r = Dbu({"restore", "--db", db_});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(
      r.out.starts_with(Expand("Restored DIR/praxis.db from DIR/praxis.db.200100.bak "
                               "(version 20.01.0); the previous file is kept as "
                               "DIR/praxis.db.replaced-")))
      << r.out;
  const std::string kept = r.out.substr(r.out.find(" kept as ") + 9);
  EXPECT_EQ(Snapshot(db_), original) << "table by table as before the update";
  EXPECT_EQ(Snapshot(kept.substr(0, kept.size() - 2)), updated) << "the replaced file is kept";
  EXPECT_EQ(Version(), 200100);
  // The restored database updates again.
  ASSERT_EQ(Dbu({"update", "--db", db_, "--quiet", "--no-backup"}).code, 0);
  EXPECT_EQ(Version(), 200122);

  // A named backup that is no practice database is refused.
  std::ofstream(dir_ / "notes.bak") << "Notizen";
  Outcome refused = Dbu({"restore", "--db", db_, "--from", "DIR/notes.bak"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.err, Expand("dbupdate: cannot open database DIR/notes.bak: file is not a "
                                "database\n"));
  EXPECT_EQ(Version(), 200122);
}

TEST_F(SafetyTest, SigintAtTheStartOfABuildStopsBeforeTheNextAndTheRerunContinues) {
  if (const std::string why = testing::WhyNoOrderlyStop(); !why.empty()) GTEST_SKIP() << why;
  Create();
  RunOptions o;
  bool sent = false;
  o.on_event = [&sent](const std::string& line, pid_t child) {
    if (!sent && line.find("Aktualisierung auf Build '20.01.3'") != std::string::npos) {
      testing::StopChild(child, os::kStopInterrupt);
      sent = true;
    }
  };
  Outcome r = Dbu({"update", "--db", db_, "--quiet", "--events", "DIR/events.pipe"}, o);
  ASSERT_TRUE(sent);
  EXPECT_EQ(r.code, 130);
  const int32_t stopped = Version();
  EXPECT_GE(stopped, 200103) << "the running build completes";
  EXPECT_LT(stopped, 200122);
  const std::string at =
      "20.01." + std::to_string(stopped % 100) + " (" + std::to_string(stopped) + ")";
  EXPECT_EQ(r.err,
            "\ndbupdate: stopping after the running step (press Ctrl-C again to stop at "
            "once)\n\nUpdate stopped by SIGINT. The database stays at " +
                at + "; running the update again continues from there.\n");
  const std::string log = ReadFile(db_ + ".log");
  EXPECT_TRUE(log.ends_with("  End: stopped by SIGINT; the database stays at 20.01." +
                            std::to_string(stopped % 100) + "\n"))
      << log;

  Outcome again = Dbu({"update", "--db", db_, "--quiet"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(Version(), 200122);
}

TEST_F(SafetyTest, TheEventsOfAStoppedRunSayInterrupted) {
  if (const std::string why = testing::WhyNoOrderlyStop(); !why.empty()) GTEST_SKIP() << why;
  if (os::ThisSystem() == os::System::kWindows) GTEST_SKIP() << kNoSigterm;
  Create();
  RunOptions o;
  std::vector<std::string> events;
  o.on_event = [&events](const std::string& line, pid_t child) {
    // At the first event, before the first build.
    if (events.empty()) testing::StopChild(child, os::kStopTerminate);
    events.push_back(line);
  };
  Outcome r = Dbu({"update", "--db", db_, "--quiet", "--events", "DIR/events.pipe"}, o);
  EXPECT_EQ(r.code, 128 + os::kStopTerminate);
  ASSERT_FALSE(events.empty());
  const std::string v = std::to_string(Version());
  EXPECT_EQ(std::regex_replace(events.back(), std::regex(R"("seconds":[0-9.]+)"), "\"seconds\":T"),
            "{\"result\":\"interrupted\",\"version\":" + v + ",\"from\":200100,\"to\":" + v +
                ",\"builds\":" + std::to_string(Version() - 200100) +
                ",\"seconds\":T,\"backup\":\"" + db_ + ".200100.bak\",\"log\":\"" + db_ +
                ".log\"}");
}

TEST_F(SafetyTest, ASignalDuringCreateLeavesNoFile) {
  if (const std::string why = testing::WhyNoOrderlyStop(); !why.empty()) GTEST_SKIP() << why;
  RunOptions o;
  // As soon as the new database is being written under its temporary name.
  o.at = [this](pid_t child) {
    for (int i = 0; i < 2000; ++i) {
      for (const auto& e : fs::directory_iterator(dir_)) {
        if (e.path().filename().string().starts_with(".praxis.db.tmp-")) {
          testing::StopChild(child, os::kStopInterrupt);
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "no temporary file appeared";
  };
  Outcome r = Dbu({"create", "--db", db_, "--scale", "400000"}, o);
  EXPECT_EQ(r.code, 130) << r.err;
  for (const auto& e : fs::directory_iterator(dir_)) {
    ADD_FAILURE() << "left behind: " << e.path();
  }
}

TEST_F(SafetyTest, ALogOrEventsFileOnAFullDiskIsReportedNotClaimed) {
  Create();
  SmallDisk disk(dir_ / "full", "64k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  disk.Fill();
  Outcome r = Dbu({"update", "--db", db_, "--quiet", "--no-backup", "--log", "DIR/full/update.log",
                   "--events", "DIR/full/events.jsonl"});
  EXPECT_EQ(r.code, 4);
  EXPECT_NE(r.out.find(Expand("Log: DIR/full/update.log (incomplete)")), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find(Expand("dbupdate: the log file DIR/full/update.log was not written "
                              "completely: No space left on device\n")),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(Expand("dbupdate: the events file DIR/full/events.jsonl was not written "
                              "completely\n")),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Version(), 200122) << "the update itself is done";
}

// Every file below the folder with its bytes (the test's own output files left out).
std::map<std::string, std::string> Bytes(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().filename() == "run.sql") continue;
    files[e.path().string()] = e.is_regular_file() ? ReadFile(e.path()) : "<folder>";
  }
  return files;
}

TEST_F(SafetyTest, ADryRunReportsTheBuildsAndChangesNothing) {
  Create();
  const auto before = Bytes(dir_);
  Outcome r = Dbu({"update", "--db", db_, "--quiet", "--dry-run", "--sql", "DIR/run.sql"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Bytes(dir_), before) << "byte-identical: no backup, no log, no marker file";
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 24u) << r.out;
  EXPECT_TRUE(
      lines[0].starts_with(Expand("Dry run on a copy of DIR/praxis.db: the update from "
                                  "20.01.0 to 20.01.22 would run 22 builds in ")))
      << lines[0];
  EXPECT_TRUE(lines[2].starts_with("  20.01.2  Rewe 1 task, script 6 statements  (")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with(
      "  20.01.3  System 2 tasks, KOrg 1 task, Rewe 1 task, script 4 statements  ("))
      << lines[3];
  EXPECT_EQ(lines.back(), "Nothing was changed: the copy is removed, the statements sent are in " +
                              Expand("DIR/run.sql."));
  // Every statement as it was sent, each ended by GO; the scripts' own among them.
  const std::string sql = ReadFile(dir_ / "run.sql");
  EXPECT_NE(sql.find("ALTER TABLE"), std::string::npos);
  EXPECT_NE(sql.find("\nGO\n"), std::string::npos);
  EXPECT_TRUE(sql.ends_with("\nGO\n"));
  EXPECT_EQ(Version(), 200100);
}

TEST_F(SafetyTest, ADryRunTellsWhereTheUpdateWouldFailAndWhy) {
  Create();
  Sql(db_, "DELETE FROM GebuehrenVerordnung_v4 WHERE GebV_Version = 5 AND flRechtsgrundlage = 1");
  const auto before = Bytes(dir_);
  Outcome r = Dbu({"update", "--db", db_, "--quiet", "--dry-run", "--events", "DIR/events.jsonl"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "\nThe update would fail: error 13\n"
            "  XPDyDBU2001\n"
            "  XPDyDBU2001.CDBUpdate_KOrg.mINSERTAngelegenheit_v4_B3\n"
            "  XPDyDBU2001.CDBUpdate.mCallByName (gbUpdateBuild3)\n"
            "  XPDyDBU2001.CDBUpdate.mUpdateBuild (3)\n"
            "  XPDyDBU2001.CDBUpdate.gDBU\n"
            "Type mismatch\n"
            "SELECT GebV_Id FROM GebuehrenVerordnung_v4 WHERE GebV_Version = 5 AND "
            "flRechtsgrundlage = 1\n"
            "It would stop at 20.01.2 (200102). Nothing was changed: this was a rehearsal on a "
            "copy.\n");
  const std::string events = ReadFile(dir_ / "events.jsonl");
  EXPECT_NE(events.find("{\"result\":\"failed\",\"version\":200102,\"from\":200100,\"to\":200102,"
                        "\"builds\":2,\"seconds\":"),
            std::string::npos)
      << events;
  EXPECT_NE(events.find(",\"error\":{\"number\":13,"), std::string::npos) << events;
  fs::remove(dir_ / "events.jsonl");
  EXPECT_EQ(Bytes(dir_), before);
  EXPECT_EQ(Version(), 200100);
}

}  // namespace
}  // namespace dbu::host
