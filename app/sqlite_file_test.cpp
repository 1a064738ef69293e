// The practice database as an ordinary SQLite file: what dbupdate creates and updates opens in
// the standard tools with nothing of ours loaded, and a file of an earlier version (whose schema
// named the layer's collation "dbu_ci") is converted once by the update, never by a command that
// only reads.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/local_files.h"
#include "platform/sqlite/sqlite_functions.h"
#include "testing/child_process.h"
#include "testing/english_messages.h"
#include "testing/temp_dir.h"

namespace dbu::host {
namespace {

namespace fs = std::filesystem;
using dbu::testing::ChildResult;
using dbu::testing::RunChild;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ChildResult Dbupdate(std::vector<std::string> args, const std::vector<std::string>& more_env = {}) {
  args.insert(args.begin(), DBUPDATE_BINARY);
  std::vector<std::string> env(std::begin(dbu::testing::kEnglishMessages),
                               std::end(dbu::testing::kEnglishMessages));
  env.push_back("DBUPDATE_UPDATE_MODE=");
  env.insert(env.end(), more_env.begin(), more_env.end());
  return RunChild(args, env);
}

// Runs a shell script with $1 = the database file and $2 = a scratch folder.
ChildResult Shell(const std::string& script, const fs::path& db, const fs::path& scratch) {
  return RunChild({"/bin/sh", "-c", script, "sh", db.string(), scratch.string()});
}

// One SQL statement on a plain connection (no function or collation of ours unless `legacy`).
void Sql(const fs::path& db, const std::string& sql, bool legacy = false) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.string().c_str(), &h), SQLITE_OK);
  if (legacy) {
    sqlite3_create_collation(
        h, "dbu_ci", SQLITE_UTF8, nullptr, [](void*, int la, const void* a, int lb, const void* b) {
          return platform::sqlite::CompareCi(
              std::string_view(static_cast<const char*>(a), static_cast<size_t>(la)),
              std::string_view(static_cast<const char*>(b), static_cast<size_t>(lb)));
        });
  }
  char* error = nullptr;
  const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(h);
  ASSERT_EQ(rc, SQLITE_OK) << message << "\n" << sql;
}

class SqliteFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = std::make_unique<testing::TempDir>();
    dir_ = temp_->Path();
    ChildResult r = Dbupdate(
        {"create", "--db", (dir_ / "created.db").string(), "--version", "200100", "--scale", "40"});
    ASSERT_EQ(r.code, 0) << r.err;
    fs::copy_file(dir_ / "created.db", dir_ / "updated.db");
    r = Dbupdate({"update", "--db", (dir_ / "updated.db").string(), "--quiet", "--no-backup"});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  static void TearDownTestSuite() { temp_.reset(); }

  // A fresh copy of the created or updated file, in a folder of its own.
  static fs::path CopyOf(const std::string& which, const std::string& name) {
    const fs::path folder = dir_ / name;
    fs::create_directories(folder);
    fs::copy_file(dir_ / (which + ".db"), folder / "praxis.db",
                  fs::copy_options::overwrite_existing);
    // The practice's data folder, which an update's builds write to.
    fs::copy_file(dir_ / "daten.ini", folder / "daten.ini", fs::copy_options::overwrite_existing);
    fs::create_directories(folder / "NG");
    return folder / "praxis.db";
  }

  static std::unique_ptr<testing::TempDir> temp_;
  static fs::path dir_;
};

std::unique_ptr<testing::TempDir> SqliteFileTest::temp_;
fs::path SqliteFileTest::dir_;

// ---- the standard tools on a created and on an updated file ----

struct ToolCase {
  const char* name;
  const char* script;  // sh: $1 the file, $2 a scratch folder
  const char* out;     // what it prints
  int code = 0;        // its exit code
};

// The rows each case adds are its own; the file's rules (CHECK constraints in built-in SQL) hold
// for the tools as well.
const ToolCase kTools[] = {
    {"ShellIntegrityCheck", "sqlite3 \"$1\" 'PRAGMA integrity_check'", "ok\n"},
    {"ShellComparesAndSortsText",
     "sqlite3 \"$1\" \"INSERT INTO Team (Tm_Id, Tm_Name) VALUES (90001, 'beta'), (90002, "
     "'ALPHA'), (90003, 'Gamma'); SELECT Tm_Name FROM Team WHERE Tm_Id > 90000 ORDER BY Tm_Name; "
     "SELECT Tm_Id FROM Team WHERE Tm_Name = 'alpha' AND Tm_Id > 90000; SELECT count(*) FROM "
     "Team WHERE Tm_Name > 'b' AND Tm_Id > 90000\"",
     "ALPHA\nbeta\nGamma\n90002\n2\n"},
    {"ShellUpdatesRows",
     "sqlite3 \"$1\" \"UPDATE tSysDBVersion SET dcVersion = lower(dcVersion) || 'x'; SELECT "
     "changes()\"",
     "1\n"},
    {"ShellMeetsTheColumnsRules",
     "sqlite3 \"$1\" \"UPDATE tSysDBVersion SET dcVersion = 'twenty-one characters'\" 2>&1",
     "Error: stepping, CHECK constraint failed: tSysDBVersion.dcVersion: nvarchar(20) (19)\n", 19},
    {"ShellVacuum", "sqlite3 \"$1\" 'VACUUM' 'PRAGMA integrity_check'", "ok\n"},
    {"ShellDumpAndRestore",
     "sqlite3 \"$1\" .dump > \"$2/dump.sql\" && sqlite3 \"$2/restored.db\" < \"$2/dump.sql\" && "
     "sqlite3 \"$2/restored.db\" 'PRAGMA integrity_check' && sqlite3 \"$2/restored.db\" .dump | "
     "cmp - \"$2/dump.sql\" && echo same",
     "ok\nsame\n"},
    {"PythonComparesAndSortsText",
     "python3 -c \"import sqlite3, sys\n"
     "c = sqlite3.connect(sys.argv[1])\n"
     "c.execute(\\\"INSERT INTO Team (Tm_Id, Tm_Name) VALUES (90001, 'beta'), (90002, "
     "'ALPHA')\\\")\n"
     "print([r[0] for r in c.execute('SELECT Tm_Name FROM Team WHERE Tm_Id > 90000 ORDER BY "
     "Tm_Name')])\n"
     "print(c.execute(\\\"SELECT Tm_Id FROM Team WHERE Tm_Name = 'Beta'\\\").fetchall())\n"
     "c.commit()\" \"$1\"",
     "['ALPHA', 'beta']\n[(90001,)]\n"},
    {"PythonChecksVacuumsAndUpdates",
     "python3 -c \"import sqlite3, sys\n"
     "c = sqlite3.connect(sys.argv[1])\n"
     "print(c.execute('PRAGMA integrity_check').fetchone()[0])\n"
     "c.execute(\\\"UPDATE tSysDBVersion SET dcVersion = dcVersion || 'y'\\\")\n"
     "c.commit()\n"
     "c.execute('VACUUM')\n"
     "print(c.execute(\\\"SELECT count(*) FROM tSysDBVersion WHERE dcVersion LIKE '%Y'\\\")"
     ".fetchone()[0])\" \"$1\"",
     "ok\n1\n"},
    {"PythonDumpAndRestore",
     "python3 -c \"import sqlite3, sys\n"
     "dump = list(sqlite3.connect(sys.argv[1]).iterdump())\n"
     "r = sqlite3.connect(sys.argv[2] + '/restored.db')\n"
     "r.executescript(chr(10).join(dump))\n"
     "print(r.execute('PRAGMA integrity_check').fetchone()[0])\n"
     "print(list(r.iterdump()) == dump)\" \"$1\" \"$2\"",
     "ok\nTrue\n"},
};

class StandardToolTest : public SqliteFileTest,
                         public ::testing::WithParamInterface<std::tuple<const char*, ToolCase>> {};

TEST_P(StandardToolTest, WorksOnTheFileWithNothingOfOursLoaded) {
  if (dbu::os::ThisSystem() == dbu::os::System::kWindows) {
    GTEST_SKIP() << "the standard tools (sqlite3, python3) run in a POSIX shell; the file they "
                    "read is the same on every system";
  }
  const auto& [which, c] = GetParam();
  const fs::path db = CopyOf(which, std::string(which) + "_" + c.name);
  const ChildResult r = Shell(c.script, db, db.parent_path());
  EXPECT_EQ(r.out, c.out) << r.err;
  EXPECT_EQ(r.code, c.code) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Files, StandardToolTest,
                         ::testing::Combine(::testing::Values("created", "updated"),
                                            ::testing::ValuesIn(kTools)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, ToolCase>>& i) {
                           return std::string(std::get<0>(i.param)) + "_" +
                                  std::get<1>(i.param).name;
                         });

// DBU_SQL_TRACE=1 shows what the program hands to SQLite, with its values, on standard error;
// what the command prints is the same as without it.
TEST_F(SqliteFileTest, TheTraceShowsEveryStatementOnStandardError) {
  const fs::path db = CopyOf("created", "trace");
  const ChildResult plain = Dbupdate({"status", "--db", db.string()});
  const ChildResult traced = Dbupdate({"status", "--db", db.string()}, {"DBU_SQL_TRACE=1"});
  EXPECT_EQ(traced.code, 0) << traced.err;
  EXPECT_EQ(traced.out, plain.out);
  EXPECT_EQ(plain.err, "");
  std::vector<std::string> lines;
  std::istringstream in(traced.err);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const auto has = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  EXPECT_TRUE(has("T-SQL: SELECT dlVersion FROM tSysDBVersion")) << traced.err;
  EXPECT_TRUE(has("SQLite: SELECT dlVersion FROM tSysDBVersion")) << traced.err;
}

// Before it changes anything an update asks the file once whether it holds the version table and
// reads the version once, with work to do or none (what the builds and the end of the run read
// comes after the first version they record).
TEST_F(SqliteFileTest, TheUpdateLooksForTheVersionTableAndReadsTheVersionOnce) {
  for (const char* which : {"updated", "created"}) {
    SCOPED_TRACE(which);
    const fs::path db = CopyOf(which, std::string("once_") + which);
    const ChildResult r =
        Dbupdate({"update", "--db", db.string(), "--quiet", "--no-backup"}, {"DBU_SQL_TRACE=1"});
    ASSERT_EQ(r.code, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    int probes = 0, reads = 0;
    std::istringstream in(r.err);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("T-SQL: IF EXISTS (SELECT * FROM tSysDBVersion)")) break;
      probes += line ==
                "SQLite: SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                "'tSysDBVersion' COLLATE NOCASE";
      reads += line == "T-SQL: SELECT dlVersion FROM tSysDBVersion";
    }
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(reads, 1);
  }
}

// ---- a file of an earlier version ----

// Makes the file look as earlier versions left it: every text column of the practice's tables
// names the collation "dbu_ci" (the layer's metadata tables used NOCASE already), bit values other
// than 0 and 1 were stored as given, and there were no triggers that store them as 0 or 1.
void MakeEarlierVersionsFile(const fs::path& db) {
  Sql(db,
      "PRAGMA writable_schema = ON;"
      "UPDATE sqlite_schema SET sql = replace(sql, 'COLLATE NOCASE', 'COLLATE dbu_ci') "
      "WHERE type = 'table' AND name NOT LIKE 'dbu!_meta!_%' ESCAPE '!';"
      "PRAGMA writable_schema = RESET;"
      "DROP TRIGGER \"SYSt_Principal: bit insert\";"
      "DROP TRIGGER \"SYSt_Principal: bit update\";"
      "REINDEX;",
      /*legacy=*/true);
  Sql(db, "INSERT INTO SYSt_Principal (SYSt_Principal_Id, IsGroup) VALUES (90001, 2);",
      /*legacy=*/true);
}

// What the conversion is expected to report for `db`, counted from the file itself.
std::string ExpectedConversion(const fs::path& db) {
  const ChildResult n = RunChild(
      {"sqlite3", db.string(),
       "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' "
       "ESCAPE '!' AND name NOT LIKE 'dbu!_meta!_%' ESCAPE '!'",
       "SELECT count(*) FROM sqlite_schema s, pragma_index_list(s.name) WHERE s.type = 'table' "
       "AND s.name NOT LIKE 'sqlite!_%' ESCAPE '!' AND s.name NOT LIKE 'dbu!_meta!_%' ESCAPE "
       "'!'"});
  std::istringstream in(n.out);
  std::string tables, indexes;
  in >> tables >> indexes;
  return "Converted the database file of an earlier version: " + tables + " tables and " + indexes +
         " indexes converted to an ordinary SQLite file (text compares with SQLite's NOCASE, "
         "column rules as CHECK constraints); 1 bit values stored as 1";
}

TEST_F(SqliteFileTest, AFileOfAnEarlierVersionIsConvertedByTheUpdateAndOnlyThere) {
  const fs::path db = CopyOf("created", "earlier");
  MakeEarlierVersionsFile(db);
  const std::string expected_line = ExpectedConversion(db);

  // Commands that only read open the file read-only: it stays as it is, byte for byte.
  const std::string before = ReadFile(db);
  for (const char* command : {"status", "history", "verify"}) {
    const ChildResult r = Dbupdate({command, "--db", db.string()});
    EXPECT_NE(r.code, -1) << command;
    EXPECT_EQ(ReadFile(db), before) << command << " changed the file";
  }
  // A reader of a file in write-ahead-log mode shares SQLite's index file; the log stays empty.
  EXPECT_EQ(ReadFile(db.string() + "-wal"), "");
  // Without our collation the standard tools cannot even check it.
  EXPECT_NE(Shell("sqlite3 \"$1\" 'PRAGMA integrity_check' 2>&1", db, db.parent_path()).out,
            "ok\n");

  const ChildResult update = Dbupdate(
      {"update", "--db", db.string(), "--quiet", "--log", (db.parent_path() / "run.log").string()});
  ASSERT_EQ(update.code, 0) << update.err;
  std::vector<std::string> lines;
  std::istringstream log(ReadFile(db.parent_path() / "run.log"));
  static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d[+-]\d\d:\d\d  )");
  for (std::string line; std::getline(log, line);) {
    lines.push_back(std::regex_replace(line, stamp, ""));
  }
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Start: update of " + db.string() + " from 20.01.0 to 20.01.22");
  EXPECT_EQ(lines[1], "Backup: " + db.string() + ".200100.bak");
  EXPECT_EQ(lines[2], expected_line);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), expected_line), 1);

  // Now an ordinary file: the tools check it, and the bit is stored as SQL Server stores it.
  const ChildResult tools = Shell(
      "sqlite3 \"$1\" 'PRAGMA integrity_check' \"SELECT count(*) FROM sqlite_schema "
      "WHERE sql LIKE '%dbu_ci%'\" 'SELECT IsGroup FROM SYSt_Principal WHERE "
      "SYSt_Principal_Id = 90001'",
      db, db.parent_path());
  EXPECT_EQ(tools.out, "ok\n0\n1\n") << tools.err;
  // The backup keeps the file as it was.
  EXPECT_EQ(Shell("sqlite3 \"$1\" \"SELECT count(*) > 0 FROM sqlite_schema WHERE sql LIKE "
                  "'%dbu_ci%'\"",
                  db.string() + ".200100.bak", db.parent_path())
                .out,
            "1\n");

  // A second update has nothing to convert.
  const ChildResult again = Dbupdate({"update", "--db", db.string(), "--quiet", "--log",
                                      (db.parent_path() / "again.log").string()});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(ReadFile(db.parent_path() / "again.log").find("Converted"), std::string::npos);
}

}  // namespace
}  // namespace dbu::host
