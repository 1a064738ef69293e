// dbupdate on SQL Server through the real binary: the built program runs as a child process with
// --db odbc:<FreeTDS connection string>, through unixODBC, FreeTDS's driver and the ODBC session,
// against the scripted TDS server (testing/tds). The server hands the practice database's batches
// to its backend, which runs them on a SQLite practice database and answers with what SQLite
// returns (transactions and rollbacks included), and answers the host's own SQL Server batches
// (the update lock, the collation, the backup history, BACKUP DATABASE) from rules. The tests
// check what the host prints, logs and sends, and the database it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/session_service.h"
#include "platform/odbc/odbc_app_lock.h"
#include "platform/odbc/odbc_session.h"
#include "platform/practice/practice_db.h"
#include "platform/sqlite/sqlite_session.h"
#include "testing/child_process.h"
#include "testing/db_snapshot.h"
#include "testing/host_program.h"
#include "testing/mssql_scratch.h"
#include "testing/odbc_test_drivers.h"
#include "testing/tds/scripted_server.h"
#include "testing/temp_dir.h"

namespace dbu::host {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using dbu::testing::ScriptedTdsServer;
using dbu::testing::TdsRequest;

struct Outcome {
  int code = -1;  // the exit code; -1 when the run had to be stopped
  std::string out, err;
};

using dbu::testing::ReadFile;

// A run of dbupdate takes about a second here and some more under the sanitizers; one that hangs
// is stopped after this and fails its test.
constexpr auto kRunLimit = std::chrono::seconds(300);

// Runs dbupdate in `cwd` with `args`; `env` ("NAME=value") comes on top of this process's
// environment, without any DBUPDATE_DB or DBUPDATE_PASSWORD of its own.
Outcome Dbu(const fs::path& cwd, const std::vector<std::string>& args,
            const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv{DBUPDATE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  const dbu::testing::ChildResult c =
      dbu::testing::RunChild(argv, {.env = env,
                                    .unset = {"DBUPDATE_DB", "DBUPDATE_PASSWORD"},
                                    .cwd = cwd.string(),
                                    .limit = kRunLimit});
  if (c.stopped) {
    ADD_FAILURE() << "dbupdate did not end within " << kRunLimit.count() << " s";
    return {};
  }
  // Under wine the session cannot reach the driver's library (kDriverBehindWine) and says so once;
  // that line is the circumstance's, not the case's.
  static const std::string kDriverNote =
      "dbupdate: note: the ODBC driver's library (\"libtdsodbc.so\") is not found among the loaded "
      "libraries; when the first statement of a batch fails, later messages of that batch are not "
      "reported\n";
  std::string err = c.err;
  if (const size_t at = err.find(kDriverNote);
      dbu::testing::UnderWine() && at != std::string::npos) {
    err.erase(at, kDriverNote.size());
  }
  return {c.code, c.out, err};
}

// "in 0.6 s" -> "in T s": the only part of a summary that changes from run to run.
std::string MaskSeconds(const std::string& text) {
  return std::regex_replace(text, std::regex(R"( in \d+\.\d s\.)"), " in T s.");
}

// The events of a run without each finished build's time, and the result without the run's time
// and the log it names.
std::string WithoutBuildTimes(const std::string& events) {
  const std::string result = std::regex_replace(
      events, std::regex(R"((\{"result":.*"seconds":)\d+(\.\d+)?(,"log":"[^"]*")?)"), "$1T");
  return std::regex_replace(result, std::regex(R"(,"seconds":\d+(\.\d+)?\})"), "}");
}

// A result set of one value.
json Scalar(const char* type, const json& value) {
  return json::array({{{"columns", {{{"name", ""}, {"type", type}}}}, {"rows", {{value}}}}});
}

// An error; `aborts`: it ends the batch (and its transaction), as XACT_ABORT makes most errors.
json Error(int number, int klass, const std::string& text, int line = 1, bool aborts = true) {
  return {{"error",
           {{"number", number},
            {"class", klass},
            {"message", text},
            {"line", line},
            {"aborts", aborts}}}};
}

const json kDone = json::array({{{"done", true}}});

// `text` with every `from` replaced by `to`.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// How the server answers the host's own SQL Server batches.
struct ServerSide {
  int lock = 0;  // sp_getapplock's result: 0 granted, -1 held by another connection
  std::string collation = "Latin1_General_CI_AS";
  json backup_history = Scalar("int", 1);  // full backups younger than 24 hours
  json backup = kDone;                     // the answer to BACKUP DATABASE
  json verify = kDone;                     // the answer to RESTORE VERIFYONLY
  std::string password = ScriptedTdsServer::kPassword;
  json rules = json::array();  // tried before the host's
  // How the server's sessions begin (implicit transactions: as a server whose "user options"
  // switch them on).
  testing::TransactionMode mode = testing::TransactionMode::Autocommit;
};

class OdbcHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(dbu::testing::UsePrivateDrivers(), "");
    db_ = dir_ / "praxis.db";
    data_ = dir_ / "data";
    practice::PrepareDataDirectory(data_.string());
  }

  // The practice database the backend works on (and a copy for a plain SQLite update).
  void MakeDatabase(int32_t version = 200100) {
    platform::SqliteSession s(db_.string());
    practice::PracticeOptions o;
    o.version = version;
    o.scale = 40;
    platform::InTransaction(s, [&] { practice::CreatePracticeDatabase(s, o); });
  }

  void StartServer(const ServerSide& side = {}) {
    json rules = side.rules;
    const std::string lock = platform::kUpdateLockResource;
    rules.push_back(
        {{"batch", platform::OdbcAppLock::AcquireSql(lock)}, {"reply", Scalar("int", side.lock)}});
    rules.push_back({{"batch", platform::OdbcAppLock::ReleaseSql(lock)}, {"reply", kDone}});
    rules.push_back({{"regex", R"(DATABASEPROPERTYEX\(DB_NAME\(\), N'Collation'\))"},
                     {"reply", Scalar("nvarchar", side.collation)}});
    rules.push_back({{"regex", R"(\bmsdb\.dbo\.backupset\b)"}, {"reply", side.backup_history}});
    rules.push_back({{"regex", R"(\bBACKUP DATABASE\b)"}, {"reply", side.backup}});
    rules.push_back({{"regex", R"(\bRESTORE VERIFYONLY\b)"}, {"reply", side.verify}});
    const json script = {{"rules", rules},
                         {"backend", testing::SqliteBackend(db_.string())},
                         {"password", side.password}};
    server_ = std::make_unique<ScriptedTdsServer>(script.dump(), side.mode);
  }

  // --db for the server, and how the host shows it.
  std::string Db(const std::string& extra = "") const {
    return "odbc:" + server_->ConnectionString(extra);
  }
  std::string Shown(const std::string& extra = "") const {
    return "odbc:Driver=" + dbu::testing::TdsDriver() +
           ";Server=127.0.0.1;Port=" + std::to_string(server_->Port()) +
           ";TDS_Version=7.4;Uid=dbupdate;Pwd=***" + extra;
  }
  // {db} is the database as shown, {dir} the test's folder.
  std::string Expand(std::string text, const std::string& shown = "") const {
    for (size_t at; (at = text.find("{db}")) != std::string::npos;) {
      text.replace(at, 4, shown.empty() ? Shown() : shown);
    }
    // "{dir}/name" with this system's separator.
    for (size_t at; (at = text.find("{dir}/")) != std::string::npos;) {
      text.replace(at, 6, (dir_.Path() / "").string());
    }
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;) {
      text.replace(at, 5, dir_.Str());
    }
    return text;
  }

  // What the server received on the last connection, login excluded.
  std::vector<TdsRequest> LastConnection() const {
    const std::vector<TdsRequest> all = server_->Received();
    std::vector<TdsRequest> out;
    for (const auto& r : all) {
      if (r.conn == all.back().conn && r.kind != "login") out.push_back(r);
    }
    return out;
  }

  static dbu::testing::DbSnapshot Snapshot(const fs::path& db) {
    platform::SqliteSession s(db.string());
    return dbu::testing::TakeSnapshot(s);
  }
  int32_t Version() const {
    platform::SqliteSession s(db_.string());
    return platform::ReadDBVersion(s);
  }

  dbu::testing::TempDir dir_;
  fs::path db_, data_;
  std::unique_ptr<ScriptedTdsServer> server_;
};

const std::string kSetup =
    "SET XACT_ABORT ON; SET NOCOUNT ON; SET IMPLICIT_TRANSACTIONS OFF; SET LOCK_TIMEOUT 30000;";
const std::string kAcquire = platform::OdbcAppLock::AcquireSql(platform::kUpdateLockResource);
const std::string kRelease = platform::OdbcAppLock::ReleaseSql(platform::kUpdateLockResource);

// The files below a folder, relative to it.
std::set<std::string> FilesBelow(const fs::path& dir) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    files.insert(fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
  }
  return files;
}

// ---------------------------------------------------------------------------------------------
// Commands that only read: what they print, and that they never write.

struct ReadCase {
  const char* name;
  std::string collation;
  std::vector<std::string> args;  // "DB" stands for --db's value
  bool db_from_environment;       // DBUPDATE_DB instead of --db
  std::string out;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadOnlyTest : public OdbcHostTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadOnlyTest, PrintsFromTheServerAndWritesNothing) {
  const ReadCase& c = GetParam();
  MakeDatabase();
  StartServer({.collation = c.collation});
  const std::string before = ReadFile(db_);
  std::vector<std::string> args = c.args;
  std::vector<std::string> env;
  if (c.db_from_environment) {
    env.push_back("DBUPDATE_DB=" + Db());
  } else {
    args.insert(args.begin() + 1, {"--db", Db()});
  }
  const Outcome r = Dbu(dir_.Path(), args, env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, Expand(c.out));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(db_), before);
  const std::vector<TdsRequest> sent = LastConnection();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().text, kSetup);
  for (const auto& request : sent) {
    EXPECT_EQ(request.kind, "batch") << request.text;
    EXPECT_TRUE(request.text.starts_with("SELECT ") || request.text.starts_with("SET "))
        << request.text;
  }
}

const std::string kStatusText =
    "Database:       {db}\n"
    "Version:        20.01.0 (200100)\n"
    "Last build:     20.01.22 (200122)\n"
    "Pending builds: 22\n";
const std::string kStatusJson =
    R"({"version":200100,"display":"20.01.0","last":200122,"pending":22,)";

INSTANTIATE_TEST_SUITE_P(
    Odbc, ReadOnlyTest,
    ::testing::Values(
        ReadCase{"Status",
                 "Latin1_General_CI_AS",
                 {"status"},
                 false,
                 kStatusText + "Collation:      Latin1_General_CI_AS\n"},
        ReadCase{
            "StatusJson",
            "Latin1_General_CI_AS",
            {"status", "--json"},
            false,
            kStatusJson + R"("collation":"Latin1_General_CI_AS","case_sensitive":false})" + "\n"},
        ReadCase{"StatusOfACaseSensitiveDatabase",
                 "Latin1_General_CS_AS",
                 {"status"},
                 false,
                 kStatusText +
                     "Collation:      Latin1_General_CS_AS (tells letter cases apart: the update "
                     "refuses this database)\n"},
        ReadCase{
            "StatusJsonOfABinaryCollation",
            "Latin1_General_BIN2",
            {"status", "--json"},
            false,
            kStatusJson + R"("collation":"Latin1_General_BIN2","case_sensitive":true})" + "\n"},
        ReadCase{"StatusOfTheDatabaseInTheEnvironment",
                 "Latin1_General_CI_AS",
                 {"status"},
                 true,
                 kStatusText + "Collation:      Latin1_General_CI_AS\n"},
        ReadCase{"History",
                 "Latin1_General_CI_AS",
                 {"history"},
                 false,
                 "History of {db}\n  no version recorded yet\n"},
        ReadCase{"HistoryJson", "Latin1_General_CI_AS", {"history", "--json"}, false, "[]\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A whole update: the same database, events and data directory as a plain SQLite update.

TEST_F(OdbcHostTest, AWholeUpdateLeavesWhatAPlainSqliteUpdateLeaves) {
  MakeDatabase();
  const fs::path plain = dir_ / "plain.db", plain_data = dir_ / "plain-data";
  fs::copy_file(db_, plain);
  practice::PrepareDataDirectory(plain_data.string());
  StartServer();

  const Outcome r =
      Dbu(dir_.Path(), {"update", "--db", Db(), "--data-dir", data_.string(), "--quiet", "--log",
                        "odbc.log", "--events", (dir_ / "odbc.jsonl").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(MaskSeconds(r.out),
            Expand("Updated {db} from 20.01.0 to 20.01.22: 22 builds in T s. Log: odbc.log\n"));
  EXPECT_EQ(r.err, "");

  const Outcome p =
      Dbu(dir_.Path(), {"update", "--db", plain.string(), "--data-dir", plain_data.string(),
                        "--quiet", "--no-backup", "--events", (dir_ / "plain.jsonl").string()});
  ASSERT_EQ(p.code, 0) << p.err;
  EXPECT_EQ(Snapshot(db_), Snapshot(plain));
  EXPECT_EQ(WithoutBuildTimes(ReadFile(dir_ / "odbc.jsonl")),
            WithoutBuildTimes(ReadFile(dir_ / "plain.jsonl")));
  EXPECT_EQ(FilesBelow(data_), FilesBelow(plain_data));

  // The lock is the session's first word after the checks that it is a database, and its last;
  // every build's work runs in transactions begun after it.
  const std::vector<TdsRequest> sent = LastConnection();
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent[0].text, kSetup);
  EXPECT_EQ(sent[1].text, "SELECT COUNT(*) FROM sys.tables");
  EXPECT_EQ(sent[2].text, kAcquire);
  EXPECT_EQ(sent.back().text, kRelease);
  // Transactions in T-SQL; every commit checks that the session still holds the lock.
  size_t transactions = 0, commits = 0;
  for (const auto& request : sent) {
    transactions += request.text == platform::OdbcSession::BeginSql() ? 1 : 0;
    commits += request.text == platform::OdbcSession::CommitSql(platform::kUpdateLockResource);
    EXPECT_NE(request.kind, "tm");
  }
  EXPECT_GT(transactions, 22u);
  EXPECT_EQ(commits, transactions);

  // Read back over ODBC: the version, and every build with its time and run (datetime values
  // through TDS).
  const Outcome status = Dbu(dir_.Path(), {"status", "--db", Db(), "--json"});
  EXPECT_EQ(status.out, R"({"version":200122,"display":"20.01.22","last":200122,"pending":0,)"
                        R"("collation":"Latin1_General_CI_AS","case_sensitive":false})"
                        "\n");
  const Outcome history = Dbu(dir_.Path(), {"history", "--db", Db(), "--json"});
  ASSERT_EQ(history.code, 0) << history.err;
  static const std::regex entry(
      R"re(\{"version":(\d+),"display":"([0-9.]+)","recorded":"[^"]+","component":"XPDyDBU2001",)re"
      R"re("seconds":\d+(\.\d+)?,"run":"(\d{8}-\d{6}-\d+)"\})re");
  std::vector<std::string> builds;
  std::set<std::string> runs;
  for (auto it = std::sregex_iterator(history.out.begin(), history.out.end(), entry);
       it != std::sregex_iterator(); ++it) {
    builds.push_back((*it)[2]);
    runs.insert((*it)[4]);
  }
  ASSERT_EQ(builds.size(), 22u) << history.out;
  EXPECT_EQ(builds.front(), "20.01.1");
  EXPECT_EQ(builds.back(), "20.01.22");
  EXPECT_EQ(runs.size(), 1u) << history.out;
}

// ---------------------------------------------------------------------------------------------
// Runs that change nothing: nothing to do, or refused before the first change.

struct StillCase {
  const char* name;
  int32_t version;  // of the practice database
  ServerSide side;
  // "DB" stands for the server's --db ("DB;x" adds ";x" to it), "DATA" for the data directory
  std::vector<std::string> args;
  int code;
  std::string out, err;
};

void PrintTo(const StillCase& c, std::ostream* os) {
  *os << c.name;
}

class NothingChangesTest : public OdbcHostTest, public ::testing::WithParamInterface<StillCase> {};

TEST_P(NothingChangesTest, AndTheDatabaseStaysAsItWas) {
  const StillCase& c = GetParam();
  // The messages of a batch after its failed first statement come from the driver itself.
  if (dbu::testing::UnderWine() && c.err.find("; [FreeTDS]") != std::string::npos) {
    GTEST_SKIP() << dbu::testing::kDriverBehindWine;
  }
  MakeDatabase(c.version);
  StartServer(c.side);
  const std::string before = ReadFile(db_);
  std::vector<std::string> args = c.args;
  for (auto& a : args) {
    if (a.starts_with("DB")) a = Db(a.substr(2));
    if (a == "DATA") a = data_.string();
  }
  const Outcome r = Dbu(dir_.Path(), args);
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.out, Expand(c.out));
  // A backup file on the server is named with the time of its run: "STAMP" here.
  EXPECT_EQ(std::regex_replace(r.err, std::regex(R"(\.\d{8}-\d{6}\.bak)"), ".STAMP.bak"),
            Expand(c.err));
  EXPECT_EQ(ReadFile(db_), before);
  // No transaction began; a lock that was granted was given back as the last word.
  std::vector<std::string> batches;
  for (const auto& request : LastConnection()) {
    EXPECT_EQ(request.kind, "batch") << request.text;
    EXPECT_NE(request.text, platform::OdbcSession::BeginSql());
    batches.push_back(request.text);
  }
  const bool locked = std::find(batches.begin(), batches.end(), kAcquire) != batches.end();
  if (locked && c.side.lock >= 0) {
    EXPECT_EQ(batches.back(), kRelease);
  } else if (locked) {
    EXPECT_EQ(batches.back(), kAcquire) << "nothing after a refused lock";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Odbc, NothingChangesTest,
    ::testing::Values(
        StillCase{"UpToDate",
                  200122,
                  {},
                  {"update", "--db", "DB", "--quiet"},
                  0,
                  "Database {db} is at 20.01.22 (200122); nothing to do.\n",
                  ""},
        StillCase{"LockHeldByAnotherConnection",
                  200100,
                  {.lock = -1},
                  {"update", "--db", "DB"},
                  3,
                  "",
                  "dbupdate: another update is running on {db}; try again when it has "
                  "finished.\n"},
        StillCase{"CaseSensitiveCollation",
                  200100,
                  {.collation = "Latin1_General_CS_AS"},
                  {"update", "--db", "DB"},
                  2,
                  "",
                  "dbupdate: the collation of {db} is Latin1_General_CS_AS, which tells letter "
                  "cases apart; the update's statements need a case-insensitive collation (such "
                  "as Latin1_General_CI_AS) and would fail midway\n"},
        StillCase{"BackupRefusedByTheServer",
                  200100,
                  {.backup = {Error(3201, 16,
                                    "Cannot open backup device '/srv/sicherung/praxis.bak'. "
                                    "Operating system error 5(Access is denied.).",
                                    1, false),
                              Error(3013, 16, "BACKUP DATABASE is terminating abnormally.")}},
                  {"update", "--db", "DB", "--data-dir", "DATA", "--backup-to",
                   "/srv/sicherung/praxis.bak"},
                  2,
                  "",
                  "Backup to /srv/sicherung/praxis.bak/practice.200100.STAMP.bak (on the server) "
                  "…\n"
                  "dbupdate: cannot back up {db} to /srv/sicherung/praxis.bak (a path on the "
                  "server); the update did not start: [FreeTDS][SQL Server]Cannot open backup "
                  "device '/srv/sicherung/praxis.bak'. Operating system error 5(Access is "
                  "denied.). (SQLSTATE 42000, native 3201); [FreeTDS][SQL Server]BACKUP DATABASE "
                  "is terminating abnormally. (SQLSTATE 42000, native 3013)\n"},
        StillCase{"CreateIntoTheMasterDatabase",
                  200100,
                  {},
                  {"create", "--db", "DB;Database=master"},
                  2,
                  "",
                  "dbupdate: create writes a practice database into a database of its own, never "
                  "into the system database master (name the database with Database=... in the "
                  "connection string)\n"},
        // create takes the update's lock and refuses the update's collations before it looks at
        // the database's contents: these refusals come ahead of "not empty".
        StillCase{"CreateWhileTheLockIsHeld",
                  200100,
                  {.lock = -1},
                  {"create", "--db", "DB"},
                  3,
                  "",
                  "dbupdate: another run holds {db}; try again when it has finished\n"},
        StillCase{"CreateIntoACaseSensitiveCollation",
                  200100,
                  {.collation = "Latin1_General_CS_AS"},
                  {"create", "--db", "DB"},
                  2,
                  "",
                  "dbupdate: the collation of {db} is Latin1_General_CS_AS, which tells letter "
                  "cases apart; the update's statements need a case-insensitive collation (such "
                  "as Latin1_General_CI_AS) and would fail midway\n"},
        StillCase{"CreateIntoABinaryCollation",
                  200100,
                  {.collation = "Latin1_General_BIN2"},
                  {"create", "--db", "DB"},
                  2,
                  "",
                  "dbupdate: the collation of {db} is Latin1_General_BIN2, which tells letter "
                  "cases apart; the update's statements need a case-insensitive collation (such "
                  "as Latin1_General_CI_AS) and would fail midway\n"},
        StillCase{"CreateIntoADatabaseThatIsNotEmpty",
                  200100,
                  {},
                  {"create", "--db", "DB"},
                  2,
                  "",
                  "dbupdate: database is not empty: {db}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// create into an empty database: the update's lock is taken before anything is read or written
// and given back last; a collation the update would refuse leaves the database empty.

struct EmptyCreateCase {
  const char* name;
  ServerSide side;
  int code;
  std::string out, err;
};

void PrintTo(const EmptyCreateCase& c, std::ostream* os) {
  *os << c.name;
}

class CreateIntoAnEmptyDatabaseTest : public OdbcHostTest,
                                      public ::testing::WithParamInterface<EmptyCreateCase> {};

TEST_P(CreateIntoAnEmptyDatabaseTest, LocksFirstAndFillsOnlyWhatTheUpdateTakes) {
  const EmptyCreateCase& c = GetParam();
  { platform::SqliteSession empty(db_.string()); }
  StartServer(c.side);
  const Outcome r = Dbu(dir_.Path(), {"create", "--db", Db(), "--version", "200100", "--scale", "5",
                                      "--data-dir", data_.string()});
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.out, Expand(c.out));
  EXPECT_EQ(r.err, Expand(c.err));
  std::vector<std::string> batches;
  for (const auto& request : LastConnection()) batches.push_back(request.text);
  ASSERT_GE(batches.size(), 3u);
  // The session's setup and the database's name, then the lock before anything else.
  EXPECT_EQ(batches[0], kSetup);
  EXPECT_EQ(batches[1], "SELECT DB_NAME()");
  EXPECT_EQ(batches[2], kAcquire);
  const bool began =
      std::find(batches.begin(), batches.end(), platform::OdbcSession::BeginSql()) != batches.end();
  if (c.code == 0) {
    EXPECT_TRUE(began);
    EXPECT_EQ(batches.back(), kRelease);
    EXPECT_EQ(Version(), 200100);
  } else {
    EXPECT_FALSE(began);
    EXPECT_EQ(batches.back(), c.side.lock < 0 ? kAcquire : kRelease);
    platform::SqliteSession s(db_.string());
    EXPECT_EQ(s.Query("SELECT COUNT(*) FROM sqlite_master", 1).rows[0][0].i, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Odbc, CreateIntoAnEmptyDatabaseTest,
    ::testing::Values(
        EmptyCreateCase{"CaseInsensitiveCollation",
                        {},
                        0,
                        "Created practice database {db} at version 20.01.0 (200100), scale 5, "
                        "data directory {dir}/data\n",
                        "Creating {db} …\n"},
        EmptyCreateCase{"LockHeldByAnotherConnection",
                        {.lock = -1},
                        3,
                        "",
                        "dbupdate: another run holds {db}; try again when it has finished\n"},
        EmptyCreateCase{"CaseSensitiveCollation",
                        {.collation = "SQL_Latin1_General_CP1_CS_AS"},
                        2,
                        "",
                        "dbupdate: the collation of {db} is SQL_Latin1_General_CP1_CS_AS, which "
                        "tells letter cases apart; the update's statements need a "
                        "case-insensitive collation (such as Latin1_General_CI_AS) and would fail "
                        "midway\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A lock timeout: the batch is rolled back on the server, the database stays at the last
// completed build, and the next run continues from there.

TEST_F(OdbcHostTest, ALockTimeoutStopsTheUpdateAtTheLastCompletedBuild) {
  MakeDatabase();
  const fs::path plain = dir_ / "plain.db", plain_data = dir_ / "plain-data";
  fs::copy_file(db_, plain);
  practice::PrepareDataDirectory(plain_data.string());
  // The record of build 4 runs on the backend, then waits too long at its second line: all of it
  // must be undone.
  ServerSide side;
  side.rules.push_back(
      {{"regex", R"(\r\n  UPDATE tSysDBVersion SET dlVersion = 200104,)"},
       {"once", true},
       {"reply",
        {{{"backend", true}}, Error(1222, 16, "Lock request time out period exceeded.", 2)}}});
  StartServer(side);
  const Outcome r = Dbu(dir_.Path(), {"update", "--db", Db(), "--data-dir", data_.string(),
                                      "--quiet", "--lock-timeout", "5"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err,
      "\nUpdate failed: error -2147217900\n"
      "  DBUPublics.gSetDBVersion\n"
      "  XPDyDBU2001.CDBUpdate.mUpdateBuild (4)\n"
      "  XPDyDBU2001.CDBUpdate.gDBU\n"
      "lock timeout: the statement at line 2 of the batch (UPDATE tSysDBVersion SET dlVersion "
      "= 200104, dcVersion = N'20.01.4') waited longer than 5 s for a lock held by another "
      "session and was stopped; the transaction was rolled back: [FreeTDS][SQL Server]Lock "
      "request time out period exceeded. (SQLSTATE 42000, native 1222)\n"
      "The database stays at 20.01.3 (200103); run the update again once the cause is "
      "removed. Log: dbupdate.log\n");
  EXPECT_EQ(
      LastConnection().front().text,
      "SET XACT_ABORT ON; SET NOCOUNT ON; SET IMPLICIT_TRANSACTIONS OFF; SET LOCK_TIMEOUT 5000;");
  EXPECT_EQ(Version(), 200103);

  const Outcome again =
      Dbu(dir_.Path(), {"update", "--db", Db(), "--data-dir", data_.string(), "--quiet"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(MaskSeconds(again.out),
            Expand("Updated {db} from 20.01.3 to 20.01.22: 19 builds in T s. Log: "
                   "dbupdate.log\n"));
  const Outcome p = Dbu(dir_.Path(), {"update", "--db", plain.string(), "--data-dir",
                                      plain_data.string(), "--quiet", "--no-backup"});
  ASSERT_EQ(p.code, 0) << p.err;
  EXPECT_EQ(Snapshot(db_), Snapshot(plain));
}

// A server whose sessions begin with implicit transactions: the session's set-up switches them off,
// so the whole update runs as in autocommit mode and leaves what a plain SQLite update leaves.
TEST_F(OdbcHostTest, AWholeUpdateUnderImplicitTransactionsLeavesWhatAPlainUpdateLeaves) {
  MakeDatabase();
  const fs::path plain = dir_ / "plain.db", plain_data = dir_ / "plain-data";
  fs::copy_file(db_, plain);
  practice::PrepareDataDirectory(plain_data.string());
  StartServer({.mode = testing::TransactionMode::Implicit});
  const Outcome r =
      Dbu(dir_.Path(), {"update", "--db", Db(), "--data-dir", data_.string(), "--quiet"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(MaskSeconds(r.out),
            Expand("Updated {db} from 20.01.0 to 20.01.22: 22 builds in T s. Log: "
                   "dbupdate.log\n"));
  const Outcome p = Dbu(dir_.Path(), {"update", "--db", plain.string(), "--data-dir",
                                      plain_data.string(), "--quiet", "--no-backup"});
  ASSERT_EQ(p.code, 0) << p.err;
  EXPECT_EQ(Snapshot(db_), Snapshot(plain));
  // Every request outside the update's transactions carried no transaction: none opened by
  // itself.
  bool in_transaction = false;
  for (const auto& request : LastConnection()) {
    if (request.text == platform::OdbcSession::BeginSql()) {
      EXPECT_FALSE(in_transaction);
      EXPECT_EQ(request.transaction, 0) << request.text;
      in_transaction = true;
    } else if (!in_transaction) {
      EXPECT_EQ(request.transaction, 0) << request.text;
    } else {
      EXPECT_NE(request.transaction, 0) << request.text;
    }
    if (request.text == platform::OdbcSession::CommitSql(platform::kUpdateLockResource)) {
      in_transaction = false;
    }
  }
}

// The connection ends in the middle of the update (as when the session is killed on the server):
// the run fails and says to run again, the build it was in is rolled back, and the next run
// completes the update; verify then finds everything as the builds leave it.
TEST_F(OdbcHostTest, AConnectionEndedMidUpdateThenARerunCompletesAndVerifies) {
  MakeDatabase();
  const fs::path plain = dir_ / "plain.db", plain_data = dir_ / "plain-data";
  fs::copy_file(db_, plain);
  practice::PrepareDataDirectory(plain_data.string());
  ServerSide side;
  side.rules.push_back({{"regex", R"(\r\n  UPDATE tSysDBVersion SET dlVersion = 200110,)"},
                        {"once", true},
                        {"reply", {{{"backend", true}}, {{"drop", true}}}}});
  StartServer(side);
  const Outcome r =
      Dbu(dir_.Path(), {"update", "--db", Db(), "--data-dir", data_.string(), "--quiet"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("\nthe connection to the server was lost (the server rolls back the open "
                       "transaction); run update again: [FreeTDS][SQL Server]Unexpected EOF from "
                       "the server (SQLSTATE 01000, native 20017)"),
            std::string::npos)
      << r.err;
  // Builds 1 to 9 are committed, the tenth rolled back. The host cannot read the version over
  // the lost connection, and says so instead of naming the one it started from.
  EXPECT_EQ(Version(), 200109);
  EXPECT_NE(r.err.find("\nThe database's version could not be read after the failure; the builds "
                       "that completed before it stay committed (`dbupdate status` shows where it "
                       "stands). Run the update again once the cause is removed."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("stays at 20.01.0"), std::string::npos) << r.err;

  const Outcome again =
      Dbu(dir_.Path(), {"update", "--db", Db(), "--data-dir", data_.string(), "--quiet"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(MaskSeconds(again.out),
            Expand("Updated {db} from 20.01.9 to 20.01.22: 13 builds in T s. Log: "
                   "dbupdate.log\n"));
  const Outcome p = Dbu(dir_.Path(), {"update", "--db", plain.string(), "--data-dir",
                                      plain_data.string(), "--quiet", "--no-backup"});
  ASSERT_EQ(p.code, 0) << p.err;
  EXPECT_EQ(Snapshot(db_), Snapshot(plain));
  const Outcome verify = Dbu(dir_.Path(), {"verify", "--db", Db()});
  EXPECT_EQ(verify.code, 0) << verify.err;
  EXPECT_NE(verify.out.find("all as the builds leave them."), std::string::npos) << verify.out;
}

// ---------------------------------------------------------------------------------------------
// The password: from DBUPDATE_PASSWORD or the connection string, it reaches the server as the
// login's password and appears nowhere else. The database comes from DBUPDATE_DB.

struct PasswordCase {
  const char* name;
  std::string expected;     // the password the server takes
  std::string attributes;   // after "Uid=dbupdate" in DBUPDATE_DB
  std::string environment;  // DBUPDATE_PASSWORD ("" for none)
  std::string shown;        // after "Uid=dbupdate" where the host shows the database
  int code;
  std::string out, err;  // {db} is the database as shown
};

void PrintTo(const PasswordCase& c, std::ostream* os) {
  *os << c.name;
}

class PasswordTest : public OdbcHostTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordTest, ReachesTheServerAndNothingElse) {
  const PasswordCase& c = GetParam();
  MakeDatabase();
  StartServer({.password = c.expected});
  std::vector<std::string> env = {"DBUPDATE_DB=odbc:" +
                                  server_->ConnectionStringWithoutPassword(c.attributes)};
  if (!c.environment.empty()) env.push_back("DBUPDATE_PASSWORD=" + c.environment);
  const fs::path log = dir_ / "odbc.log", events = dir_ / "odbc.jsonl";
  const Outcome r = Dbu(dir_.Path(),
                        {"update", "--data-dir", data_.string(), "--quiet", "--log", log.string(),
                         "--events", events.string()},
                        env);
  const std::string shown = "odbc:Driver=" + dbu::testing::TdsDriver() +
                            ";Server=127.0.0.1;Port=" + std::to_string(server_->Port()) +
                            ";TDS_Version=7.4;Uid=dbupdate" + c.shown;
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(MaskSeconds(r.out), Expand(c.out, shown));
  EXPECT_EQ(r.err, Expand(c.err, shown));

  std::vector<std::string> logins;
  for (const auto& request : server_->Received()) {
    if (request.kind == "login") logins.push_back(json::parse(request.text).value("password", ""));
  }
  // A password the driver cannot be given is refused before any login.
  std::vector<std::string> expected_logins;
  if (c.code == 0) expected_logins = {"expected"};
  if (c.err.find("Login failed") != std::string::npos) expected_logins = {"other"};
  EXPECT_EQ(logins, expected_logins);

  std::string everything = r.out + r.err + ReadFile(log) + ReadFile(events);
  for (const auto& request : server_->Received()) everything += request.text + "\n";
  for (const std::string& secret : {c.expected, c.environment}) {
    if (!secret.empty()) {
      EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
    }
  }
}

const std::string kUpdated =
    "Updated {db} from 20.01.0 to 20.01.22: 22 builds in T s. Log: {dir}/odbc.log\n";

INSTANTIATE_TEST_SUITE_P(
    Odbc, PasswordTest,
    ::testing::Values(
        PasswordCase{"FromTheEnvironment", "Secr3t!", "", "Secr3t!", ";PWD=***", 0, kUpdated, ""},
        PasswordCase{"WithSeparatorsFromTheEnvironment", "Ge;heim=42 {x", "", "Ge;heim=42 {x",
                     ";PWD=***", 0, kUpdated, ""},
        // FreeTDS takes a braced value as it stands up to "};": a '}' is not written twice.
        PasswordCase{"ClosingBraceFromTheEnvironment", "Ge}heim", "", "Ge}heim", ";PWD=***", 0,
                     kUpdated, ""},
        PasswordCase{"EndingInABraceFromTheEnvironment", "Geheim}}", "", "Geheim}}", ";PWD=***", 0,
                     kUpdated, ""},
        // Shown masked in two pieces: the display reads braces as ODBC does.
        PasswordCase{"BracesAndSeparatorsFromTheEnvironment", "}{a=b;c}}d", "", "}{a=b;c}}d",
                     ";PWD=***;***", 0, kUpdated, ""},
        PasswordCase{"BraceBeforeSemicolonIsRefusedForFreeTds", "Ge};heim", "", "Ge};heim",
                     ";PWD=***", 2, "",
                     "dbupdate: DBUPDATE_PASSWORD: the password holds \"};\", which FreeTDS "
                     "reads as the end of the value; it cannot be given to FreeTDS in a "
                     "connection string\n"},
        PasswordCase{"BracedAtTheEndOfTheConnectionString", "Ge;heim=42", ";Pwd={Ge;heim=42}", "",
                     ";Pwd=***", 0, kUpdated, ""},
        PasswordCase{"TheConnectionStringsOwnWins", "Secr3t!", ";Pwd=Secr3t!", "Anderes!7",
                     ";Pwd=***", 0, kUpdated, ""},
        PasswordCase{
            "AWrongOneIsRefused", "Secr3t!", "", "Falsch!99", ";PWD=***", 2, "",
            "dbupdate: cannot open database {db}: cannot connect to server \"127.0.0.1\" over "
            "ODBC: [FreeTDS][SQL Server]Login failed for user 'dbupdate'. (SQLSTATE "
            "42000, native 18456); [FreeTDS][SQL Server]Unable to connect to data source "
            "(SQLSTATE 08001, native 0)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The backup before the first build: BACKUP DATABASE on the server, or a warning when the
// server's history knows no recent full backup.

struct BackupCase {
  const char* name;
  std::vector<std::string> args;  // added to the update's
  json backup_history;            // the answer to the backup history's query
  std::string backup;             // the backup the summary, log and events name ("" for none)
  std::string warning;            // on stderr and in the log ("" for none); {db} as shown
  std::string sent;               // the BACKUP batch ("" for none)
  std::string verify;             // the RESTORE VERIFYONLY batch ("" for none)
  bool history_read;              // whether the backup history was asked for
};

void PrintTo(const BackupCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupTest : public OdbcHostTest, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(BackupTest, PrecedesTheFirstBuildOrIsMissedAloud) {
  const BackupCase& c = GetParam();
  MakeDatabase();
  StartServer({.backup_history = c.backup_history});
  const fs::path log = dir_ / "odbc.log", events = dir_ / "odbc.jsonl";
  std::vector<std::string> args = {"update",  "--db",  Db(),         "--data-dir", data_.string(),
                                   "--quiet", "--log", log.string(), "--events",   events.string()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Outcome r = Dbu(dir_.Path(), args);
  ASSERT_EQ(r.code, 0) << r.err;

  // The backup runs outside any transaction, before anything is written: before the first
  // transaction and the host's build log. Its file carries the time of the run ({time}).
  const std::vector<TdsRequest> sent = LastConnection();
  bool history_read = false;
  size_t backup_at = sent.size(), verify_at = sent.size(), first_write = sent.size();
  std::string time;
  for (size_t i = 0; i < sent.size(); ++i) {
    if (sent[i].text.find("msdb.dbo.backupset") != std::string::npos) history_read = true;
    if (sent[i].text.find("BACKUP DATABASE") != std::string::npos) {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(sent[i].text, m, std::regex(R"(\.(\d{8}-\d{6})\.bak')")))
          << sent[i].text;
      time = m[1];
      EXPECT_EQ(sent[i].text, Replace(c.sent, "{time}", time));
      EXPECT_EQ(sent[i].transaction, 0);
      backup_at = i;
    }
    if (sent[i].text.find("RESTORE VERIFYONLY") != std::string::npos) {
      EXPECT_EQ(sent[i].text, Replace(c.verify, "{time}", time));
      verify_at = i;
    }
    if (first_write == sent.size() && (sent[i].text == platform::OdbcSession::BeginSql() ||
                                       sent[i].text.find("CREATE TABLE") != std::string::npos)) {
      first_write = i;
    }
  }
  EXPECT_EQ(history_read, c.history_read);
  EXPECT_EQ(backup_at != sent.size(), !c.sent.empty());
  EXPECT_EQ(verify_at != sent.size(), !c.verify.empty());
  if (!c.sent.empty()) {
    EXPECT_EQ(verify_at, backup_at + 1);
    EXPECT_LT(verify_at, first_write);
  }

  const std::string named = Replace(c.backup, "{time}", time);
  const std::string backup = named.empty() ? "" : "Backup: " + named + ". ";
  EXPECT_EQ(MaskSeconds(r.out), Expand("Updated {db} from 20.01.0 to 20.01.22: 22 builds in T s. " +
                                       backup + "Log: {dir}/odbc.log\n"));
  const std::string warning = Expand(c.warning);
  EXPECT_EQ(r.err, warning.empty() ? "" : "dbupdate: warning: " + warning + "\n");
  const std::string logged = ReadFile(log);
  EXPECT_EQ(logged.find("  Warning: " + warning + "\n") != std::string::npos, !warning.empty())
      << logged;
  EXPECT_EQ(logged.find("  Backup: " + named + "\n") != std::string::npos, !named.empty())
      << logged;
  // The events end with the result.
  const std::string stream = ReadFile(events);
  const size_t last = stream.rfind('\n', stream.size() - 2);
  EXPECT_EQ(json::parse(stream.substr(last + 1)).value("backup", ""), named) << stream;
}

INSTANTIATE_TEST_SUITE_P(
    Odbc, BackupTest,
    ::testing::Values(
        BackupCase{"ToAFolderOnTheServer",
                   {"--backup-to", "/srv/sicherung/Kanzlei's praxis"},
                   Scalar("int", 0),
                   "/srv/sicherung/Kanzlei's praxis/practice.200100.{time}.bak (on the server)",
                   "",
                   "DECLARE @db sysname = DB_NAME(); BACKUP DATABASE @db TO DISK = "
                   "N'/srv/sicherung/Kanzlei''s praxis/practice.200100.{time}.bak' WITH "
                   "COPY_ONLY, CHECKSUM, INIT, NAME = N'dbupdate practice 200100';",
                   "RESTORE VERIFYONLY FROM DISK = N'/srv/sicherung/Kanzlei''s "
                   "praxis/practice.200100.{time}.bak' WITH CHECKSUM;",
                   false},
        BackupCase{"ToAWindowsFolderOnTheServer",
                   {"--backup-to", "D:\\Sicherung\\"},
                   Scalar("int", 0),
                   "D:\\Sicherung\\practice.200100.{time}.bak (on the server)",
                   "",
                   "DECLARE @db sysname = DB_NAME(); BACKUP DATABASE @db TO DISK = "
                   "N'D:\\Sicherung\\practice.200100.{time}.bak' WITH COPY_ONLY, CHECKSUM, INIT, "
                   "NAME = N'dbupdate practice 200100';",
                   "RESTORE VERIFYONLY FROM DISK = N'D:\\Sicherung\\practice.200100.{time}.bak' "
                   "WITH CHECKSUM;",
                   false},
        BackupCase{"NoneYoungerThanADay",
                   {},
                   Scalar("int", 0),
                   "",
                   "no full backup of {db} is younger than 24 hours; name a path on the server "
                   "with --backup-to to make one before the update",
                   "",
                   "",
                   true},
        BackupCase{"AHistoryThatCannotBeRead",
                   {},
                   json::array({Error(229, 14,
                                      "The SELECT permission was denied on the object "
                                      "'backupset', database 'msdb', schema 'dbo'.")}),
                   "",
                   "the server's backup history cannot be read; make sure a recent backup of {db} "
                   "exists (--backup-to PATH makes one)",
                   "",
                   "",
                   true},
        BackupCase{"ARecentOne", {}, Scalar("int", 2), "", "", "", "", true},
        BackupCase{"NoneAskedFor", {"--no-backup"}, Scalar("int", 0), "", "", "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A backup file that does not verify stops the update before anything is written, naming the file.
TEST_F(OdbcHostTest, AnUnverifiedBackupStopsTheUpdate) {
  MakeDatabase();
  ServerSide side;
  // An array spelled out: a braced single json is a copy of it with one compiler and an array
  // holding it with another.
  side.verify = json::array({Error(3013, 16, "VERIFY DATABASE is terminating abnormally.")});
  StartServer(side);
  const std::string before = ReadFile(db_);
  const Outcome r = Dbu(dir_.Path(), {"update", "--db", Db(), "--data-dir", data_.string(),
                                      "--quiet", "--backup-to", "/srv/sicherung"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      r.err, m, std::regex(R"(/srv/sicherung/practice\.200100\.(\d{8}-\d{6})\.bak)")))
      << r.err;
  EXPECT_EQ(r.err, Expand("dbupdate: the backup /srv/sicherung/practice.200100." + m[1].str() +
                          ".bak of {db} (a path on the server) did not verify; the update did not "
                          "start: [FreeTDS][SQL Server]VERIFY DATABASE is terminating abnormally. "
                          "(SQLSTATE 42000, native 3013)\n"));
  EXPECT_EQ(ReadFile(db_), before);
  for (const auto& request : LastConnection()) {
    EXPECT_NE(request.text, platform::OdbcSession::BeginSql());
  }
}

// ---------------------------------------------------------------------------------------------
// The same host against SQL Server itself: only with a connection string in DBUPDATE_TEST_MSSQL
// (./run test --mssql). Each case empties the scratch database and creates a practice database at
// 20.01.0 in it; the string reaches dbupdate in DBUPDATE_DB, never on a command line. What the
// scripted server can play of these runs in CI above: a lock held elsewhere (NothingChangesTest,
// exit 3), a connection ended mid-update and the rerun
// (AConnectionEndedMidUpdateThenARerunCompletesAndVerifies), the backup (BackupTest).

const char* MssqlConnection() {
  const char* cs = std::getenv("DBUPDATE_TEST_MSSQL");
  return cs != nullptr && *cs != '\0' ? cs : nullptr;
}

// The cases' database: emptied, then a practice database at 20.01.0 made by dbupdate create.
class ServerCases : public ::testing::Test {
 protected:
  void Prepare(const std::string& connection) {
    connection_ = connection;
    platform::EnsureUtf8Locale();
    session_ = std::make_shared<platform::OdbcSession>(connection_);
    session_->Execute(testing::kEmptyScratchDatabase);
    data_ = dir_ / "data";
    practice::PrepareDataDirectory(data_.string());
    const Outcome r =
        Run({"create", "--version", "200100", "--scale", "5", "--data-dir", data_.string()});
    ASSERT_EQ(r.code, 0) << r.err;
  }

  Outcome Run(const std::vector<std::string>& args) const {
    return Dbu(dir_.Path(), args, {"DBUPDATE_DB=odbc:" + connection_});
  }
  Outcome Update(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args = {"update", "--data-dir", data_.string(), "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    return Run(args);
  }
  // The recorded version; `uncommitted` reads past the locks of an update at work (SQL Server).
  int64_t Version(bool uncommitted = false) const {
    return session_
        ->Query(std::string("SELECT dlVersion FROM tSysDBVersion") +
                (uncommitted ? " WITH (NOLOCK)" : ""))
        .rows.at(0)
        .at(0)
        .i;
  }
  // Whether the update lock is held by another session (no rights needed).
  bool LockHeld() const {
    return session_
               ->Query(std::string("SELECT APPLOCK_TEST('public', N'") +
                       platform::kUpdateLockResource + "', 'Exclusive', 'Session')")
               .rows.at(0)
               .at(0)
               .i == 0;
  }
  // Waits (bounded) until `ready` holds; false when it never did.
  static bool WaitFor(const std::function<bool()>& ready) {
    for (int i = 0; i < 1200; ++i) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // After an update, verify finds every object the builds made or changed as they leave it.
  void VerifyIsCleanAfterAnUpdate() {
    const Outcome r = Update();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Version(), 200122);
    const Outcome verify = Run({"verify"});
    EXPECT_EQ(verify.code, 0) << verify.err;
    EXPECT_EQ(verify.err, "");
    EXPECT_NE(verify.out.find("all as the builds leave them."), std::string::npos) << verify.out;
  }

  std::string connection_;
  dbu::testing::TempDir dir_;
  fs::path data_;
  std::shared_ptr<platform::OdbcSession> session_;
};

class MssqlOdbcTest : public ServerCases {
 protected:
  void SetUp() override {
    if (MssqlConnection() == nullptr) {
      GTEST_SKIP() << "DBUPDATE_TEST_MSSQL holds no connection string";
    }
    Prepare(MssqlConnection());
  }
};

// The cases the scripted server can play, on its SQLite backend: the emptying batch (dynamic SQL,
// which the backend does not run) is answered by a rule, the database being empty already.
class ScriptedServerCasesTest : public ServerCases {
 protected:
  void SetUp() override {
    ASSERT_EQ(dbu::testing::UsePrivateDrivers(), "");
    const std::string lock = platform::kUpdateLockResource;
    const json rules = {
        {{"regex", "EXEC sp_executesql @sql$"}, {"reply", kDone}},
        {{"batch", platform::OdbcAppLock::AcquireSql(lock)}, {"reply", Scalar("int", 0)}},
        {{"batch", platform::OdbcAppLock::ReleaseSql(lock)}, {"reply", kDone}},
        {{"regex", R"(DATABASEPROPERTYEX\(DB_NAME\(\), N'Collation'\))"},
         {"reply", Scalar("nvarchar", "Latin1_General_CI_AS")}},
        {{"regex", R"(\bmsdb\.dbo\.backupset\b)"}, {"reply", Scalar("int", 1)}}};
    server_ = std::make_unique<ScriptedTdsServer>(
        json{{"rules", rules}, {"backend", testing::SqliteBackend((dir_ / "praxis.db").string())}}
            .dump());
    Prepare(server_->ConnectionString());
  }
  void TearDown() override {
    session_.reset();
    server_.reset();
  }
  std::unique_ptr<ScriptedTdsServer> server_;
};

// Two updates at once: the first holds the update lock (kept waiting on a table lock of this
// test's transaction), the second stops at once with exit 3 and changes nothing; the first then
// completes.
TEST_F(MssqlOdbcTest, TwoConcurrentUpdatesTheSecondExitsThree) {
  session_->BeginTransaction();
  session_->Execute("SELECT COUNT(*) FROM tSysDBVersion WITH (TABLOCKX, HOLDLOCK)");
  Outcome first;
  std::thread running([&] { first = Update({"--lock-timeout", "120"}); });
  const bool held = WaitFor([&] { return LockHeld(); });
  const Outcome second = Update();
  session_->RollbackTransaction();
  running.join();
  ASSERT_TRUE(held) << "the first update never took the lock: " << first.err;
  EXPECT_EQ(second.code, 3);
  EXPECT_EQ(second.out, "");
  // As NothingChangesTest's LockHeldByAnotherConnection says it, with the real server's string.
  EXPECT_TRUE(second.err.starts_with("dbupdate: another update is running on odbc:")) << second.err;
  EXPECT_TRUE(second.err.ends_with("; try again when it has finished.\n")) << second.err;
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(Version(), 200122);
}

// The update's session is killed on the server in the middle of the update: the run fails and
// says to run again, the database keeps the last completed build, and the rerun completes it;
// verify then finds everything as the builds leave it. Killing a session needs ALTER ANY
// CONNECTION, finding it VIEW SERVER STATE.
TEST_F(MssqlOdbcTest, KilledMidUpdateARerunCompletesAndVerifies) {
  const auto rights = session_->Query(
      "SELECT HAS_PERMS_BY_NAME(NULL, NULL, 'ALTER ANY CONNECTION'), HAS_PERMS_BY_NAME(NULL, "
      "NULL, 'VIEW SERVER STATE')");
  if (rights.rows.at(0).at(0).i != 1 || rights.rows.at(0).at(1).i != 1) {
    GTEST_SKIP() << "the login may not KILL a session (needs ALTER ANY CONNECTION and VIEW "
                    "SERVER STATE)";
  }
  Outcome first;
  std::thread running([&] { first = Update({"--lock-timeout", "120"}); });
  // Past its third build, the update is held at its next write of the version by another
  // connection's table lock, then killed (KILL itself cannot run inside a transaction).
  const bool midway = WaitFor([&] { return Version(true) >= 200103; });
  platform::OdbcSession blocker(MssqlConnection());
  blocker.BeginTransaction();
  blocker.Execute("SELECT COUNT(*) FROM tSysDBVersion WITH (TABLOCKX, HOLDLOCK)");
  const auto holder = session_->Query(
      "SELECT request_session_id FROM sys.dm_tran_locks WHERE resource_type = N'APPLICATION' "
      "AND resource_database_id = DB_ID() AND request_owner_type = N'SESSION' AND "
      "resource_description LIKE N'%[[]" +
      std::string(platform::kUpdateLockResource) + "]%' AND request_session_id <> @@SPID");
  if (!holder.rows.empty()) {
    session_->Execute("KILL " + std::to_string(holder.rows.at(0).at(0).i));
  }
  blocker.RollbackTransaction();
  running.join();
  ASSERT_TRUE(midway) << first.err;
  ASSERT_FALSE(holder.rows.empty())
      << "no session held the update lock; the update ended: " << first.err;
  EXPECT_EQ(first.code, 1) << first.out << first.err;
  EXPECT_NE(first.err.find("run update again"), std::string::npos) << first.err;
  const int64_t stopped_at = Version();
  EXPECT_GE(stopped_at, 200103);
  EXPECT_LT(stopped_at, 200122);

  const Outcome again = Update();
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(Version(), 200122);
  const Outcome verify = Run({"verify"});
  EXPECT_EQ(verify.code, 0) << verify.err;
  EXPECT_NE(verify.out.find("all as the builds leave them."), std::string::npos) << verify.out;
}

// --backup-to: the backup is made into a file of its own in the folder on the server and checked
// before the first write; the file is there afterwards and verifies again. The folder is
// DBUPDATE_TEST_MSSQL_BACKUP_DIR, or else the server's default backup folder.
TEST_F(MssqlOdbcTest, BackupToMakesAVerifiedFileBeforeTheUpdate) {
  std::string folder;
  if (const char* f = std::getenv("DBUPDATE_TEST_MSSQL_BACKUP_DIR"); f != nullptr) folder = f;
  if (folder.empty()) {
    const auto path = session_->Query(
        "SELECT CAST(SERVERPROPERTY('InstanceDefaultBackupPath') AS nvarchar(4000))");
    if (!path.rows.empty() && path.rows[0][0].kind == platform::SqlValue::Kind::Text) {
      folder = path.rows[0][0].s;
    }
  }
  ASSERT_FALSE(folder.empty()) << "set DBUPDATE_TEST_MSSQL_BACKUP_DIR to a folder on the server "
                                  "that the SQL Server service may write";
  const Outcome r = Update({"--backup-to", folder});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Version(), 200122);
  const auto file = session_->Query(
      "SELECT TOP (1) m.physical_device_name FROM msdb.dbo.backupset b JOIN "
      "msdb.dbo.backupmediafamily m ON m.media_set_id = b.media_set_id WHERE b.database_name = "
      "DB_NAME() AND b.type = 'D' ORDER BY b.backup_finish_date DESC");
  ASSERT_EQ(file.rows.size(), 1u);
  const std::string path = file.rows[0][0].s;
  EXPECT_TRUE(path.starts_with(folder)) << path;
  EXPECT_TRUE(std::regex_search(path, std::regex(R"(\.200100\.[^.\\/]+\.bak$)"))) << path;
  session_->Execute("RESTORE VERIFYONLY FROM DISK = N'" + Replace(path, "'", "''") + "'");
}

TEST_F(MssqlOdbcTest, VerifyIsCleanAfterAnUpdate) {
  VerifyIsCleanAfterAnUpdate();
}

TEST_F(ScriptedServerCasesTest, VerifyIsCleanAfterAnUpdate) {
  VerifyIsCleanAfterAnUpdate();
}

}  // namespace
}  // namespace dbu::host
