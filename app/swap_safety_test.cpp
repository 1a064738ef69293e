// Replacing a database file through the real binary (restore, create --force): the old file's
// write-ahead log never meets the new file, the path is never without a database, a link is
// followed, another program's use of the file is waited for, and the file kept is never
// overwritten.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/session_service.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/local_files.h"
#include "platform/sqlite/sqlite_session.h"
#include "testing/child_process.h"
#include "testing/db_snapshot.h"
#include "testing/temp_dir.h"

namespace dbu::host {
namespace {

namespace fs = std::filesystem;

// One statement's first column of every row, on a raw connection that leaves the file as it is
// (no checkpoint when it closes). `error` gets SQLite's message when the statement fails.
std::vector<std::string> Rows(const std::string& db, const std::string& sql,
                              std::string* error = nullptr) {
  sqlite3* raw = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    if (error != nullptr) *error = sqlite3_errmsg(raw);
    sqlite3_close(raw);
    return rows;
  }
  sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr);
  while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    rows.emplace_back(text != nullptr ? text : "");
    rc = SQLITE_OK;
  }
  if (rc != SQLITE_DONE && error != nullptr) *error = sqlite3_errmsg(raw);
  sqlite3_finalize(st);
  sqlite3_close(raw);
  return rows;
}

// Commits `sql` in another process that then ends without closing the database, as a killed
// program does: the commit stays in the write-ahead log beside the file.
void CommitAndDie(const std::string& db, const std::string& sql) {
  os::Child child = testing::StartHelper({"commit-and-die", db, sql});
  ASSERT_EQ(child.Wait().ShellCode(), 0);
  ASSERT_GT(fs::file_size(db + "-wal"), 0u) << "the commit waits in the write-ahead log";
}

// Another process that keeps the database open inside a read or (`writing`) a write transaction
// for `seconds`, or until killed.
os::Child HoldOpen(const std::string& db, bool writing, int seconds) {
  return testing::StartHelper({"open", db, writing ? "write" : "read", std::to_string(seconds)});
}

// Which file the path names (nothing when none).
std::optional<os::FileIdentity> Identity(const fs::path& path) {
  return os::IdentityOf(path.string());
}

class SwapTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = (dir_ / "praxis.db").string(); }

  testing::ChildResult Dbu(std::vector<std::string> args, int limit_seconds = 600) {
    for (auto& a : args) a = Expand(a);
    args.insert(args.begin(), DBUPDATE_BINARY);
    testing::ChildOptions o;
    o.cwd = dir_.Str();
    o.limit = std::chrono::seconds(limit_seconds);
    return testing::RunChild(args, o);
  }
  void Create(const std::string& db, const std::string& version = "200100") {
    auto r = Dbu({"create", "--db", db, "--version", version, "--scale", "40"});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  // A database at 20.01.22 with its backup of 20.01.0 beside it.
  void UpdatedWithBackup() {
    Create(db_);
    auto r = Dbu({"update", "--db", db_, "--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(fs::exists(db_ + ".200100.bak"));
  }
  testing::DbSnapshot Snapshot(const std::string& db) {
    platform::SqliteSession session(db);
    return testing::TakeSnapshot(session);
  }
  std::string Expand(std::string text) const {
    return testing::ExpandDir(std::move(text), dir_.Path());
  }
  // What a run said on stderr, its phases' sizes ("(0.6 MB)") shown as "(N MB)".
  static std::string Said(const std::string& err) {
    return std::regex_replace(err, std::regex(R"(\(\d+\.\d MB\))"), "(N MB)");
  }
  // The phases of a restore of the newest backup and of a create, as a pipe shows them.
  static constexpr const char* kRestored =
      "Checking DIR/praxis.db.200100.bak …\n"
      "Restoring DIR/praxis.db from DIR/praxis.db.200100.bak (N MB) …\n"
      "Checking DIR/praxis.db …\n";
  static constexpr const char* kCreated =
      "Creating DIR/praxis.db …\n"
      "Checking DIR/praxis.db …\n";
  // "...; the previous file is kept as FILE.\n" -> FILE
  static std::string KeptOf(const std::string& out) {
    const size_t at = out.find(" kept as ");
    return at == std::string::npos ? "" : out.substr(at + 9, out.size() - at - 11);
  }
  // Every file of the folder with its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir_.Path())) {
      if (e.is_directory() && !e.is_symlink()) continue;
      files[e.path().string()] = fs::is_symlink(e.symlink_status())
                                     ? "<link to " + fs::read_symlink(e.path()).string() + ">"
                                     : testing::ReadFile(e.path());
    }
    return files;
  }

  // The names of the files that changed, appeared or vanished since `before` (Files()), so that
  // a failure names them instead of printing whole databases.
  std::vector<std::string> ChangedSince(const std::map<std::string, std::string>& before) const {
    const auto now = Files();
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : now) {
      auto it = before.find(name);
      if (it == before.end())
        changed.push_back("+" + name);
      else if (it->second != bytes)
        changed.push_back("~" + name);
    }
    for (const auto& [name, bytes] : before) {
      if (now.count(name) == 0) changed.push_back("-" + name);
    }
    return changed;
  }

  testing::TempDir dir_;
  std::string db_;
};

TEST_F(SwapTest, RestoreNeverReplaysTheReplacedFilesLogOntoTheBackup) {
  UpdatedWithBackup();
  const testing::DbSnapshot backup = Snapshot(db_ + ".200100.bak");
  // A program committed a table and a version and was killed: both wait in the -wal.
  CommitAndDie(db_,
               "CREATE TABLE tLate(x); INSERT INTO tLate VALUES (7); "
               "UPDATE tSysDBVersion SET dlVersion = 200199");

  auto r = Dbu({"restore", "--db", db_});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Said(r.err), Expand(kRestored));
  ASSERT_TRUE(
      r.out.starts_with(Expand("Restored DIR/praxis.db from DIR/praxis.db.200100.bak "
                               "(version 20.01.0); the previous file is kept as "
                               "DIR/praxis.db.replaced-")))
      << r.out;
  EXPECT_FALSE(fs::exists(db_ + "-wal")) << "no log of the old file beside the new one";
  EXPECT_FALSE(fs::exists(db_ + "-shm"));
  std::string error;
  EXPECT_EQ(Rows(db_, "PRAGMA integrity_check", &error), std::vector<std::string>{"ok"}) << error;
  EXPECT_EQ(Rows(db_, "SELECT name FROM sqlite_master WHERE name = 'tLate'"),
            std::vector<std::string>{});
  EXPECT_EQ(Snapshot(db_), backup) << "table by table the backup's";

  // The replaced file keeps its log, commits and all.
  const std::string kept = KeptOf(r.out);
  EXPECT_TRUE(fs::exists(kept + "-wal"));
  EXPECT_EQ(Rows(kept, "SELECT x FROM tLate"), std::vector<std::string>{"7"});
  EXPECT_EQ(Rows(kept, "SELECT dlVersion FROM tSysDBVersion"), std::vector<std::string>{"200199"});
}

TEST_F(SwapTest, CreateForceOverAFileWithACommittedLogMakesASoundDatabase) {
  Create(db_, "200122");
  CommitAndDie(db_, "CREATE TABLE tLate(x); INSERT INTO tLate VALUES (7)");

  auto r = Dbu({"create", "--db", db_, "--version", "200100", "--scale", "40", "--force"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, Expand(kCreated));
  std::string error;
  EXPECT_EQ(Rows(db_, "PRAGMA integrity_check", &error), std::vector<std::string>{"ok"}) << error;
  EXPECT_EQ(Rows(db_, "SELECT dlVersion FROM tSysDBVersion"), std::vector<std::string>{"200100"});
  EXPECT_EQ(Rows(db_, "SELECT name FROM sqlite_master WHERE name = 'tLate'"),
            std::vector<std::string>{});
  for (const auto& e : fs::directory_iterator(dir_.Path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".praxis.db.tmp-")) << e.path();
  }
  // And the new file updates.
  auto update = Dbu({"update", "--db", db_, "--quiet", "--no-backup"});
  EXPECT_EQ(update.code, 0) << update.err;
}

TEST_F(SwapTest, ThePathAlwaysHoldsADatabaseWhileItIsReplaced) {
  UpdatedWithBackup();
  const auto old_file = Identity(db_);
  ASSERT_TRUE(old_file);
  testing::FolderWatch watch(dir_.Str());
  if (!watch.Watching()) GTEST_SKIP() << "no inotify on Windows to watch the folder's changes";
  auto r = Dbu({"restore", "--db", db_});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string kept = fs::path(KeptOf(r.out)).filename().string();
  // The kept name is a second name of the old file, made before the new one is renamed over
  // the path: the path is never moved away or removed, only replaced.
  const std::string temp = ".praxis.db.tmp-";
  std::vector<std::string> about_the_path;
  for (const std::string& change : watch.Changes()) {
    const std::string name = change.substr(1);
    const bool is_temp = name.starts_with(temp) && name.size() > temp.size() &&
                         name.find_first_not_of("0123456789", temp.size()) == std::string::npos;
    if (name == "praxis.db" || name == kept || is_temp) {
      about_the_path.push_back(change[0] + (is_temp ? "TEMP" : name));
    }
  }
  // The temporary file is made, the kept name appears, the temporary file is renamed to the path.
  EXPECT_EQ(about_the_path, (std::vector<std::string>{"+TEMP", "+" + kept, "-TEMP", "+praxis.db"}));
  EXPECT_EQ(Identity(dir_ / kept), old_file) << "the kept file is the old file itself";
  EXPECT_NE(Identity(db_), old_file);
}

TEST_F(SwapTest, RestoreThroughALinkRestoresTheFileItPointsTo) {
  fs::create_directory(dir_ / "data");
  const std::string real = (dir_ / "data/real.db").string();
  db_ = real;
  UpdatedWithBackup();
  fs::rename(real + ".200100.bak", dir_ / "backup.bak");
  const testing::DbSnapshot backup = Snapshot((dir_ / "backup.bak").string());
  const testing::DbSnapshot updated = Snapshot(real);
  fs::create_symlink("data/real.db", dir_ / "praxis.db");

  auto r = Dbu({"restore", "--db", "DIR/praxis.db", "--from", "DIR/backup.bak"});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(
      r.out.starts_with(Expand("Restored DIR/praxis.db from DIR/backup.bak (version "
                               "20.01.0); the previous file is kept as "
                               "DIR/data/real.db.replaced-")))
      << r.out;
  EXPECT_TRUE(fs::is_symlink(dir_ / "praxis.db")) << "the link stays a link";
  EXPECT_EQ(fs::read_symlink(dir_ / "praxis.db"), "data/real.db");
  EXPECT_EQ(Snapshot(real), backup) << "the file the link points to is restored";
  EXPECT_EQ(Snapshot(KeptOf(r.out)), updated);
}

TEST_F(SwapTest, RestoreWaitsForAnotherProgramThatUsesTheFile) {
  UpdatedWithBackup();
  const testing::DbSnapshot backup = Snapshot(db_ + ".200100.bak");

  // A write transaction that outlasts the wait: exit 3, and nothing changed.
  os::Child writer = HoldOpen(db_, true, 3600);
  const auto before = Files();
  auto gave_up = Dbu({"restore", "--db", db_, "--wait", "1"});
  writer.Kill();
  writer.Wait();
  EXPECT_EQ(gave_up.code, 3);
  EXPECT_EQ(gave_up.out, "");
  EXPECT_EQ(Said(gave_up.err),
            Expand(std::string(kRestored) +
                   "dbupdate: another program is using DIR/praxis.db; waiting up to 1 s for it to "
                   "let go of the file\ndbupdate: another program kept using DIR/praxis.db for 1 "
                   "s; nothing was replaced; try again when it has closed the file (--wait "
                   "SECONDS)\n"));
  EXPECT_EQ(ChangedSince(before), std::vector<std::string>{})
      << "a file changed, appeared or vanished";

  // One that ends within the wait: the restore says it waits, then restores.
  for (const bool write : {true, false}) {
    os::Child other = HoldOpen(db_, write, 2);
    auto waited = Dbu({"restore", "--db", db_, "--wait", "30"});
    other.Wait();
    EXPECT_EQ(waited.code, 0) << waited.err;
    EXPECT_EQ(Said(waited.err),
              Expand(std::string(kRestored) + "dbupdate: another program is using DIR/praxis.db; "
                                              "waiting up to 30 s for it to let go of the file\n"));
    EXPECT_EQ(Snapshot(db_), backup);
  }
}

TEST_F(SwapTest, CreateForceWaitsForAnotherProgramsWriter) {
  Create(db_, "200122");
  os::Child writer = HoldOpen(db_, true, 3600);
  const auto before = Files();
  auto r = Dbu({"create", "--db", db_, "--force", "--scale", "40", "--wait", "0"});
  writer.Kill();
  writer.Wait();
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, Expand(std::string(kCreated) +
                          "dbupdate: another program is using DIR/praxis.db; waiting up to 0 s for "
                          "it to let go of the file\ndbupdate: another program kept using "
                          "DIR/praxis.db for 0 s; nothing was replaced; try again when it has "
                          "closed the file (--wait SECONDS)\n"));
  EXPECT_EQ(ChangedSince(before), std::vector<std::string>{});
}

TEST_F(SwapTest, TheKeptNameIsNeverTakenTwice) {
  UpdatedWithBackup();
  // Files of the names the next seconds would give: never overwritten, never used.
  std::vector<std::string> taken;
  const std::time_t now = std::time(nullptr);
  for (int s = 0; s < 30; ++s) {
    const std::time_t at = now + s;
    const std::tm tm = os::LocalTime(at);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    taken.push_back(db_ + ".replaced-" + stamp);
    std::ofstream(taken.back()) << "taken " << s;
    // A log whose file is gone takes a name too.
    std::ofstream(taken.back() + "-2-wal") << "log " << s;
  }
  auto first = Dbu({"restore", "--db", db_});
  auto second = Dbu({"restore", "--db", db_});
  ASSERT_EQ(first.code, 0) << first.err;
  ASSERT_EQ(second.code, 0) << second.err;
  const std::string a = KeptOf(first.out), b = KeptOf(second.out);
  EXPECT_NE(a, b);
  for (const std::string& kept : {a, b}) {
    EXPECT_TRUE(kept.starts_with(db_ + ".replaced-")) << kept;
    EXPECT_TRUE(kept.ends_with("-3") || kept.ends_with("-4")) << kept;
  }
  EXPECT_EQ(Rows(a, "SELECT dlVersion FROM tSysDBVersion"), std::vector<std::string>{"200122"});
  EXPECT_EQ(Rows(b, "SELECT dlVersion FROM tSysDBVersion"), std::vector<std::string>{"200100"});
  for (int s = 0; s < 30; ++s) {
    EXPECT_EQ(testing::ReadFile(taken[s]), "taken " + std::to_string(s));
    EXPECT_EQ(testing::ReadFile(taken[s] + "-2-wal"), "log " + std::to_string(s));
  }
}

TEST_F(SwapTest, ABackupFolderThatCannotBeWrittenIsNamedBeforeAnythingChanges) {
  Create(db_);
  fs::create_directory(dir_ / "locked");
  if (os::ThisSystem() == os::System::kWindows) {
    GTEST_SKIP() << "no immutable flag (chattr) on Windows";
  }
  // Immutable: not even root may write there.
  if (std::system(("chattr +i '" + (dir_ / "locked").string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "this file system keeps no immutable flag";
  }
  const auto before = Files();
  auto r = Dbu({"update", "--db", db_, "--quiet", "--backup-dir", "DIR/locked"});
  EXPECT_EQ(std::system(("chattr -i '" + (dir_ / "locked").string() + "'").c_str()), 0);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, Expand("dbupdate: cannot write backups to DIR/locked: Operation not permitted; "
                          "the update did not start (name another folder with --backup-dir, or "
                          "skip the backup with --no-backup)\n"));
  EXPECT_EQ(ChangedSince(before), std::vector<std::string>{});
}

TEST_F(SwapTest, ABackupWithTwoVersionRowsIsRefusedAsTheUpdateRefusesIt) {
  UpdatedWithBackup();
  const std::string bad = (dir_ / "two.bak").string();
  fs::copy_file(db_ + ".200100.bak", bad);
  Rows(bad,
       "INSERT INTO tSysDBVersion (dlVersion, dcVersion) SELECT 200122, dcVersion FROM "
       "tSysDBVersion");
  ASSERT_EQ(Rows(bad, "SELECT count(*) FROM tSysDBVersion"), std::vector<std::string>{"2"});
  const auto before = Files();
  auto r = Dbu({"restore", "--db", db_, "--from", bad});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Expand("Checking DIR/two.bak …\n"
                          "dbupdate: the version table tSysDBVersion of DIR/two.bak holds 2 rows "
                          "(200100, 200122); a practice database records exactly one version\n"));
  EXPECT_EQ(ChangedSince(before), std::vector<std::string>{});
}

TEST_F(SwapTest, BackupsOfSeveralDatabasesInOneFolderAreToldApart) {
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  fs::create_directories(dir_ / "backups");
  const std::string a = (dir_ / "a/praxis.db").string(), b = (dir_ / "b/praxis.db").string();
  Create(a);
  auto made_b = Dbu({"create", "--db", b, "--scale", "80", "--setup-type", "1"});
  ASSERT_EQ(made_b.code, 0) << made_b.err;
  const testing::DbSnapshot a_before = Snapshot(a), b_before = Snapshot(b);
  ASSERT_NE(a_before, b_before);
  for (const std::string& db : {a, b}) {
    auto r = Dbu({"update", "--db", db, "--quiet", "--backup-dir", "DIR/backups"});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  // One backup each, under names of their own, each naming its database.
  std::map<std::string, std::string> origins;
  for (const auto& e : fs::directory_iterator(dir_ / "backups")) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".bak")) {
      EXPECT_TRUE(name.starts_with("praxis.db.") && name.ends_with(".200100.bak")) << name;
      EXPECT_EQ(name.size(), std::string("praxis.db.12345678.200100.bak").size()) << name;
      origins[testing::ReadFile(e.path().string() + ".origin")] = e.path().string();
    }
  }
  ASSERT_EQ(origins.size(), 2u);
  ASSERT_EQ(origins.count(a + "\n"), 1u);
  ASSERT_EQ(origins.count(b + "\n"), 1u);
  EXPECT_EQ(Snapshot(origins[a + "\n"]), a_before);
  EXPECT_EQ(Snapshot(origins[b + "\n"]), b_before);

  // Restore takes the database's own backup.
  auto own = Dbu({"restore", "--db", a, "--backup-dir", "DIR/backups"});
  ASSERT_EQ(own.code, 0) << own.err;
  EXPECT_TRUE(own.out.starts_with("Restored " + a + " from " + origins[a + "\n"] +
                                  " (version 20.01.0); the previous file is kept as "))
      << own.out;
  EXPECT_EQ(Snapshot(a), a_before);

  // Another database's backup only when named, and then the result says whose it was.
  auto named = Dbu({"restore", "--db", a, "--from", origins[b + "\n"]});
  ASSERT_EQ(named.code, 0) << named.err;
  EXPECT_TRUE(named.out.starts_with("Restored " + a + " from " + origins[b + "\n"] +
                                    " (version 20.01.0), a backup of " + b +
                                    "; the previous file is kept as "))
      << named.out;
  EXPECT_EQ(Snapshot(a), b_before);

  // A folder with only another database's backup has none of this one's.
  fs::remove(origins[a + "\n"]);
  const auto before = Files();
  auto none = Dbu({"restore", "--db", a, "--backup-dir", "DIR/backups"});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.err, Expand("dbupdate: no backup of DIR/a/praxis.db found in DIR/backups (name "
                             "one with --from)\n"));
  EXPECT_EQ(ChangedSince(before), std::vector<std::string>{});
}

TEST_F(SwapTest, TheBackupsKeptAreTheNewestVersionsAndAlwaysTheOneJustMade) {
  Create(db_);
  // By their times, 19.05.0 is the newest and a stray 20.01.22 newer still.
  const auto now = fs::file_time_type::clock::now();
  const std::vector<std::pair<std::string, std::chrono::hours>> old = {
      {"praxis.db.190500.bak", std::chrono::hours(1)},
      {"praxis.db.190501.bak", -std::chrono::hours(48)}};
  for (const auto& [name, shift] : old) {
    std::ofstream(dir_ / name) << "alt";
    std::ofstream(dir_ / (name + ".origin")) << db_ << "\n";
    fs::last_write_time(dir_ / name, now + shift);
  }
  auto r = Dbu({"update", "--db", db_, "--quiet", "--keep-backups", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(db_ + ".200100.bak"));
  EXPECT_EQ(testing::ReadFile(db_ + ".200100.bak.origin"), db_ + "\n");
  EXPECT_TRUE(fs::exists(dir_ / "praxis.db.190501.bak")) << "the next newest version";
  EXPECT_FALSE(fs::exists(dir_ / "praxis.db.190500.bak"));
  EXPECT_FALSE(fs::exists(dir_ / "praxis.db.190500.bak.origin")) << "goes with its backup";

  // A stray backup of a later version, newer by its time, never pushes out the one just made.
  db_ = (dir_ / "second.db").string();
  Create(db_);
  std::ofstream(db_ + ".200122.bak") << "alt";
  fs::last_write_time(db_ + ".200122.bak", now + std::chrono::hours(1));
  auto second = Dbu({"update", "--db", db_, "--quiet", "--keep-backups", "1"});
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_TRUE(fs::exists(db_ + ".200100.bak"));
  EXPECT_FALSE(fs::exists(db_ + ".200122.bak"));
}

TEST_F(SwapTest, TheBackupIsTakenWhileAnotherProgramKeepsCommitting) {
  // Large enough that the copy takes many steps, each of which a commit would restart.
  auto made = Dbu({"create", "--db", db_, "--scale", "1000000"});
  ASSERT_EQ(made.code, 0) << made.err;
  Rows(db_, "CREATE TABLE tTicker(n)");
  os::Child ticker = testing::StartHelper({"tick", db_});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto r = Dbu({"update", "--db", db_, "--quiet"}, 300);
  ticker.Kill();
  ticker.Wait();
  EXPECT_FALSE(r.stopped) << "the backup never finished";
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string backup = db_ + ".200100.bak";
  std::string error;
  EXPECT_EQ(Rows(backup, "PRAGMA integrity_check", &error), std::vector<std::string>{"ok"})
      << error;
  EXPECT_EQ(Rows(backup, "SELECT dlVersion FROM tSysDBVersion"),
            std::vector<std::string>{"200100"});
  // One moment's state: the ticks up to it, without a gap.
  const std::vector<std::string> span = Rows(backup, "SELECT count(*) - 1 = max(n) FROM tTicker");
  EXPECT_EQ(span, std::vector<std::string>{"1"});
  EXPECT_EQ(Rows(db_, "SELECT dlVersion FROM tSysDBVersion"), std::vector<std::string>{"200122"});
}

TEST_F(SwapTest, ReadersLeaveTheFileAndItsLogAsTheyFoundThem) {
  Create(db_);
  const std::vector<std::vector<std::string>> readers = {
      {"status", "--db", db_}, {"history", "--db", db_}, {"verify", "--db", db_}};
  // A read-only file with nothing beside it: nothing beside it afterwards either.
  fs::permissions(db_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (const auto& args : readers) {
    const auto before = Files();
    auto r = Dbu(args);
    EXPECT_EQ(r.code, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(ChangedSince(before), std::vector<std::string>{}) << args[0];
  }
  fs::permissions(db_, fs::perms::owner_write, fs::perm_options::add);

  // A commit waiting in the log of a killed program: read, never checkpointed into the file.
  CommitAndDie(db_, "UPDATE tSysDBVersion SET dlVersion = 200105, dcVersion = '20.01.5'");
  const std::string file = testing::ReadFile(db_), log = testing::ReadFile(db_ + "-wal");
  for (const auto& args : readers) {
    auto r = Dbu(args);
    EXPECT_NE(r.code, 2) << args[0] << ": " << r.err;
    if (args[0] == "status") {
      EXPECT_NE(r.out.find("Version:        20.01.5 (200105)"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(testing::ReadFile(db_) == file) << args[0] << " changed the file";
    EXPECT_TRUE(testing::ReadFile(db_ + "-wal") == log) << args[0] << " changed the log";
  }
}

// A process id that is no longer alive: a child's that has ended.
long EndedPid() {
  os::Child child = testing::StartHelper({"exit"});
  const long pid = child.Id();
  child.Wait();
  return pid;
}

TEST_F(SwapTest, WhatKilledRunsLeftBehindIsSweptByTheNextRun) {
  Create(db_);
  const std::string dead = std::to_string(EndedPid()), alive = std::to_string(os::ThisProcessId());
  fs::create_directory(dir_ / "tmp");
  const std::vector<std::string> swept = {
      ".praxis.db.tmp-" + dead, ".praxis.db.tmp-" + dead + "-journal",
      ".praxis.db.200100.bak.tmp-" + dead, ".praxis.db.190500.bak.origin.tmp-" + dead,
      "tmp/dbupdate-rehearsal-" + dead + "-Ab12Cd"};
  const std::vector<std::string> kept = {".praxis.db.tmp-" + alive,  // still running
                                         ".other.db.tmp-" + dead,    // another database's
                                         "tmp/dbupdate-rehearsal-" + alive + "-Xy34Zw",
                                         "tmp/dbupdate-rehearsal-Qr56St"};  // no process named
  for (const auto& name : swept) std::ofstream(dir_ / name) << "alt";
  for (const auto& name : kept) std::ofstream(dir_ / name) << "alt";
  fs::remove(dir_ / swept.back());
  fs::create_directory(dir_ / swept.back());
  std::ofstream(dir_ / swept.back() / "praxis.db") << "alt";

  testing::ChildOptions o;
  o.cwd = dir_.Str();
  o.env = {"TMPDIR=" + (dir_ / "tmp").string()};
  auto dry = testing::RunChild({DBUPDATE_BINARY, "update", "--db", db_, "--dry-run"}, o);
  ASSERT_EQ(dry.code, 0) << dry.err;
  EXPECT_FALSE(fs::exists(dir_ / swept.back())) << "a rehearsal copy of a killed run";
  auto r = Dbu({"update", "--db", db_, "--quiet"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const auto& name : swept) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
}

TEST_F(SwapTest, VerifyFindsACorruptPage) {
  Create(db_);
  // The last page belongs to one of the large tables that no build touches.
  const auto size = fs::file_size(db_);
  {
    std::fstream f(db_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size - 4096));
    f << std::string(4096, '\xff');
  }
  const auto before = Files();
  for (const bool json : {false, true}) {
    auto r = json ? Dbu({"verify", "--db", db_, "--json"}) : Dbu({"verify", "--db", db_});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    const std::string head = "dbupdate: the database file fails SQLite's quick_check: ";
    const std::string tail =
        " (" + db_ + "); restore a backup with `dbupdate restore`, or repair it first\n";
    EXPECT_TRUE(r.err.starts_with(head) && r.err.ends_with(tail)) << r.err;
    EXPECT_GT(r.err.size(), head.size() + tail.size()) << "names the finding";
    EXPECT_EQ(ChangedSince(before), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace dbu::host
