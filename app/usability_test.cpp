// dbupdate through the real binary, for what people and scripts read from it: the help, the
// events on stdout, the status of a database this program does not know yet, the log a restore
// leaves and the statements a dry run writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console/progress.h"
#include "platform/sqlite/sqlite_session.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "testing/text_lines.h"

namespace dbu::host {
namespace {

namespace fs = std::filesystem;

struct Result {
  int exit_code = -1;
  std::string out, err;
};

using testing::SplitLines;

const char* const kCommands[] = {"create",  "status",  "update", "demo",
                                 "restore", "history", "verify"};

class UsabilityTest : public ::testing::Test {
 protected:
  // English unless `lang` names another locale (de_DE.UTF-8).
  Result Dbu(const std::vector<std::string>& args, const std::string& lang = "C.UTF-8") {
    testing::ChildOptions o;
    o.unset = {"DBUPDATE_UPDATE_MODE", "DBUPDATE_DB", "LANGUAGE", "LC_ALL", "LC_MESSAGES"};
    o.cwd = dir_.Path().string();
    o.env = {"LANG=" + lang};
    std::vector<std::string> argv{DBUPDATE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const testing::ChildResult c = testing::RunChild(argv, o);
    return {c.signal != 0 ? -c.signal : c.code, c.out, c.err};
  }
  std::string Path(const std::string& name) const { return (dir_.Path() / name).string(); }
  // A practice database made by the binary itself and brought to the release's last build.
  void UpToDate(const std::string& name) {
    Result made = Dbu({"create", "--db", Path(name), "--scale", "40"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    Result updated = Dbu({"update", "--db", Path(name), "--quiet"});
    ASSERT_EQ(updated.exit_code, 0) << updated.err;
  }
  std::string Expand(std::string text) const {
    return testing::ExpandDir(std::move(text), dir_.Path());
  }
  // Expand for a JSON text: a backslash of the folder (Windows) is written escaped there.
  std::string ExpandJson(std::string text) const {
    std::string json;
    for (const char c : Expand(std::move(text))) {
      if (c == '\\') json += '\\';
      json += c;
    }
    return json;
  }

  testing::TempDir dir_;
};

TEST_F(UsabilityTest, HelpAsACommandIsTheHelpOfTheProgramOrOfTheCommand) {
  const Result program = Dbu({"--help"});
  ASSERT_EQ(program.exit_code, 0);
  const Result help = Dbu({"help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out, program.out);
  EXPECT_EQ(help.err, "");
  for (const char* command : kCommands) {
    const Result own = Dbu({command, "--help"});
    ASSERT_EQ(own.exit_code, 0) << command;
    EXPECT_NE(own.out, program.out) << command;
    const Result asked = Dbu({"help", command});
    EXPECT_EQ(asked.exit_code, 0) << command;
    EXPECT_EQ(asked.out, own.out) << command;
    EXPECT_EQ(asked.err, "") << command;
  }
  const Result unknown = Dbu({"help", "stauts"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err,
            "dbupdate: unknown command 'stauts'; did you mean 'status'?\n"
            "Run dbupdate --help for more information.\n");
}

// A command line the parser refuses is said in the program's name and the user's language; the
// English texts are the parser's own, and the exit code is that of every usage error.
TEST_F(UsabilityTest, ARefusedCommandLineIsTheProgramsLineInTheUsersLanguage) {
  struct Case {
    std::vector<std::string> args;
    const char* english;
    const char* german;
  } cases[] = {
      {{"status", "--frob"},
       "The following argument was not expected: --frob",
       "Dieses Argument wurde nicht erwartet: --frob"},
      {{"status", "--frob", "x"},
       "The following arguments were not expected: x --frob",
       "Diese Argumente wurden nicht erwartet: x --frob"},
      {{"update", "--db"}, "--db: 1 required TEXT missing", "--db: es fehlt 1 Wert vom Typ TEXT"},
      {{"update", "--db", "a.db", "--jobs"},
       "--jobs: 1 required INT missing",
       "--jobs: es fehlt 1 Wert vom Typ ZAHL"},
      {{"update", "--db", "a.db", "--jobs", "1.5"},
       "Could not convert: --jobs = 1.5",
       "Kein gültiger Wert: --jobs = 1.5"},
      {{"status", "--json=maybe"},
       "Could not convert: --json = maybe",
       "Kein gültiger Wert: --json = maybe"},
      {{"history", "--config", "a.conf", "--no-config"},
       "--config excludes --no-config",
       "--config schließt --no-config aus"},
      {{"history", "--no-config", "--config", "a.conf"},
       "--config excludes --no-config",
       "--config schließt --no-config aus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const Result english = Dbu(c.args);
    EXPECT_EQ(english.exit_code, 2);
    EXPECT_EQ(english.out, "");
    EXPECT_EQ(english.err,
              "dbupdate: " + std::string(c.english) + "\nRun with --help for more information.\n");
    const Result german = Dbu(c.args, "de_DE.UTF-8");
    EXPECT_EQ(german.exit_code, 2);
    EXPECT_EQ(german.out, "");
    EXPECT_EQ(german.err, "dbupdate: " + std::string(c.german) + "\nMehr dazu mit --help.\n");
  }
  EXPECT_FALSE(std::filesystem::exists(Path("a.db"))) << "a refused line touches nothing";
}

// Seconds shown to a person have the language's decimal point ("0,3 s" in German); the log and
// every JSON output keep the point, for the programs that read them.
TEST_F(UsabilityTest, GermanSecondsHaveADecimalCommaWhereAPersonReadsThem) {
  const std::string de = "de_DE.UTF-8";
  ASSERT_EQ(
      Dbu({"create", "--db", Path("a.db"), "--scale", "40", "--version", "200119"}, de).exit_code,
      0);
  auto masked = [](const std::string& text, const char* seconds) {
    return std::regex_replace(text, std::regex(seconds), "T s");
  };
  const char* comma = R"(\d+,\d s)";
  const char* point = R"(\d+\.\d s)";
  const Result dry = Dbu({"update", "--db", Path("a.db"), "--dry-run", "--quiet"}, de);
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(masked(dry.out, comma),
            Expand("Probelauf auf einer Kopie von DIR/a.db: das Update von 20.01.19 auf 20.01.22 "
                   "liefe 3 Builds in T s:\n"
                   "  20.01.20  nur die Version  (T s)\n"
                   "  20.01.21  System 2 Aufgaben, Rewe 1 Aufgabe, Skript 4 Anweisungen  (T s)\n"
                   "  20.01.22  System 3 Aufgaben, KOrg 1 Aufgabe, Skript 6 Anweisungen  (T s)\n"
                   "Es wurde nichts geändert: die Kopie ist entfernt.\n"));
  const Result update = Dbu({"update", "--db", Path("a.db"), "--quiet", "--no-backup"}, de);
  ASSERT_EQ(update.exit_code, 0) << update.err;
  EXPECT_EQ(masked(update.out, comma),
            Expand("DIR/a.db aktualisiert von 20.01.19 auf 20.01.22: 3 Builds in T s. "
                   "Protokoll: DIR/a.db.log\n"));
  const Result history = Dbu({"history", "--db", Path("a.db")}, de);
  ASSERT_EQ(history.exit_code, 0) << history.err;
  const std::vector<std::string> rows = SplitLines(history.out);
  ASSERT_EQ(rows.size(), 24u) << history.out;
  EXPECT_EQ(rows[1], "Version   Eingetragen                Dauer  Lauf");
  const std::regex row(R"(20\.01\.\d+ +\S+  \d+,\d s  \S+)");
  for (size_t i = 2; i < rows.size(); ++i) EXPECT_TRUE(std::regex_match(rows[i], row)) << rows[i];
  // Several databases at once: the table's times too.
  for (const char* name : {"b.db", "c.db"}) {
    ASSERT_EQ(
        Dbu({"create", "--db", Path(name), "--scale", "40", "--version", "200121"}, de).exit_code,
        0);
  }
  const Result many =
      Dbu({"update", "--db", Path("b.db"), "--db", Path("c.db"), "--no-backup"}, de);
  ASSERT_EQ(many.exit_code, 0) << many.err;
  // The columns' width follows the folder's name: one gap stands for any.
  EXPECT_EQ(std::regex_replace(masked(many.out, comma), std::regex("  +"), "  "),
            Expand("Datenbank  Von  Auf  Stand  Zeit\n"
                   "DIR/b.db  20.01.21  20.01.22  ok  T s\n"
                   "DIR/c.db  20.01.21  20.01.22  ok  T s\n"));
  // For programs: a point, whatever the language.
  const std::string log = testing::ReadFile(Path("a.db.log"));
  EXPECT_EQ(masked(log, comma), log) << log;
  EXPECT_NE(masked(log, point), log) << log;
  const Result json = Dbu({"history", "--db", Path("a.db"), "--json"}, de);
  EXPECT_TRUE(std::regex_search(json.out, std::regex(R"("seconds":\d+\.\d+)"))) << json.out;
  EXPECT_FALSE(std::regex_search(json.out, std::regex(R"("seconds":\d+,)"))) << json.out;
}

TEST_F(UsabilityTest, EveryLineOfEveryHelpFitsEightyColumns) {
  std::vector<std::vector<std::string>> asked = {{"--help"}};
  for (const char* command : kCommands) asked.push_back({command, "--help"});
  for (const auto& args : asked) {
    const Result r = Dbu(args);
    ASSERT_EQ(r.exit_code, 0) << args[0];
    const std::vector<std::string> lines = SplitLines(r.out);
    EXPECT_GT(lines.size(), 3u) << args[0];
    for (const auto& line : lines) {
      EXPECT_LE(platform::console::Columns(line), 80u) << args[0] << ": " << line;
    }
  }
  // A description broken over lines goes on in its column.
  const Result update = Dbu({"update", "--help"});
  EXPECT_NE(update.out.find("  --lock-timeout INT          SQL Server: seconds a statement waits "
                            "for a lock\n"
                            "                              before the update stops (default 30)\n"),
            std::string::npos)
      << update.out;
}

// A database created at a version is made as the update makes it: at the release's base, then
// every build up to that version, each recorded with its time; so verify finds it clean and an
// update goes on from there. A version beyond the last build is only recorded.
TEST_F(UsabilityTest, CreateAtAVersionRunsTheBuildsUpToIt) {
  const Result made =
      Dbu({"create", "--db", Path("a.db"), "--scale", "40", "--version", "20.01.5"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const Result verify = Dbu({"verify", "--db", Path("a.db")});
  EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
  EXPECT_EQ(verify.out, Expand("Verify of DIR/a.db at 20.01.5: 22 objects that the builds made or "
                               "changed; all as the builds leave them.\n"));
  const Result history = Dbu({"history", "--db", Path("a.db"), "--json"});
  std::vector<std::string> recorded;
  for (const auto& line :
       SplitLines(std::regex_replace(history.out, std::regex(R"(\},\{|\[\{|\}\])"), "\n"))) {
    if (line.empty()) continue;
    const bool timed = std::regex_search(line, std::regex(R"("seconds":[0-9.]+,"run":")"));
    recorded.push_back(line.substr(0, line.find(',')) + (timed ? " timed" : " untimed"));
  }
  EXPECT_EQ(recorded,
            (std::vector<std::string>{"\"version\":200101 timed", "\"version\":200102 timed",
                                      "\"version\":200103 timed", "\"version\":200104 timed",
                                      "\"version\":200105 timed"}))
      << history.out;
  const Result update = Dbu({"update", "--db", Path("a.db"), "--quiet", "--no-backup"});
  EXPECT_EQ(update.exit_code, 0) << update.err;
  EXPECT_EQ(Dbu({"verify", "--db", Path("a.db")}).exit_code, 0);

  const Result newer =
      Dbu({"create", "--db", Path("newer.db"), "--scale", "0", "--version", "200199"});
  ASSERT_EQ(newer.exit_code, 0) << newer.err;
  EXPECT_EQ(Dbu({"history", "--db", Path("newer.db"), "--json"}).out, "[]\n");
}

// A new database's phases, in a pipe one line each as they begin: its data, the builds up to its
// version (none at the release's base), its check; in the user's language, on stderr only.
TEST_F(UsabilityTest, CreateSaysItsPhasesOnStderrInTheUsersLanguage) {
  struct Case {
    const char* version;
    const char* lang;
    const char* err;
  } cases[] = {
      {"200100", "C.UTF-8", "Creating DIR/a.db …\nChecking DIR/a.db …\n"},
      {"200105", "C.UTF-8",
       "Creating DIR/a.db …\nRunning the builds up to 20.01.5 on DIR/a.db …\n"
       "Checking DIR/a.db …\n"},
      {"200105", "de_DE.UTF-8",
       "Lege DIR/a.db an …\nFühre die Builds bis 20.01.5 auf DIR/a.db aus …\nPrüfe DIR/a.db …\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.lang);
    const Result r =
        Dbu({"create", "--db", Path("a.db"), "--scale", "40", "--version", c.version, "--force"},
            c.lang);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, Expand(c.err));
    EXPECT_TRUE(r.out.starts_with(std::string(c.lang).starts_with("de") ? "Kanzleidatenbank "
                                                                        : "Created practice "))
        << r.out;
  }
}

TEST_F(UsabilityTest, WithEventsOnStdoutADryRunWithNothingToDoWritesItsResultThereOnly) {
  UpToDate("a.db");
  const Result one = Dbu({"update", "--db", Path("a.db"), "--dry-run", "--events", "-"});
  EXPECT_EQ(one.exit_code, 0) << one.err;
  const std::string result =
      "\"result\":\"ok\",\"version\":200122,\"from\":200122,\"to\":200122,\"builds\":0,"
      "\"seconds\":0.0}\n";
  EXPECT_EQ(one.out, "{" + result);
  // The rehearsal's phases, the original's check and its copy, are said on stderr too.
  EXPECT_EQ(std::regex_replace(one.err, std::regex(R"(\(\d+\.\d MB\))"), "(N MB)"),
            Expand("Checking DIR/a.db …\n"
                   "Copying DIR/a.db for the rehearsal (N MB) …\n"
                   "Database DIR/a.db is at 20.01.22 (200122); nothing to do.\n"));
  // Without the events, the sentence is on stdout as before.
  const Result plain = Dbu({"update", "--db", Path("a.db"), "--dry-run"});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.out, Expand("Database DIR/a.db is at 20.01.22 (200122); nothing to do.\n"));

  // Several: each database has its result event, and the table says where each stands.
  UpToDate("b.db");
  const Result many = Dbu({"update", "--db", Path("a.db"), "--db", Path("b.db"), "--dry-run",
                           "--events", "-", "--jobs", "1"});
  EXPECT_EQ(many.exit_code, 0) << many.err;
  EXPECT_EQ(many.out,
            ExpandJson("{\"db\":\"DIR/a.db\"," + result + "{\"db\":\"DIR/b.db\"," + result));
  const std::regex row(R"(\S+[/\\]([ab]\.db) +(\S+) +(\S+) +would succeed +\S.*)");
  std::vector<std::string> rows;
  for (const auto& line : SplitLines(many.err)) {
    std::smatch m;
    if (std::regex_match(line, m, row))
      rows.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"a.db 20.01.22 20.01.22", "b.db 20.01.22 20.01.22"}))
      << many.err;
}

TEST_F(UsabilityTest, StatusAsJsonOfSeveralHasALineForEachDatabaseAlsoOneThatFailed) {
  UpToDate("a.db");
  const Result r = Dbu({"status", "--db", Path("a.db"), "--db", Path("missing.db"), "--json"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, ExpandJson("{\"db\":\"DIR/a.db\",\"version\":200122,\"display\":\"20.01.22\","
                              "\"last\":200122,\"pending\":0}\n"
                              "{\"db\":\"DIR/missing.db\",\"error\":\"database file not found: "
                              "DIR/missing.db\"}\n"));
  EXPECT_EQ(r.err, Expand("dbupdate: database file not found: DIR/missing.db\n"));
}

TEST_F(UsabilityTest, StatusOfADatabaseNewerThanThisProgramSaysSo) {
  UpToDate("a.db");
  platform::SqliteSession(Path("a.db"))
      .Execute("UPDATE tSysDBVersion SET dlVersion = 200130, dcVersion = N'20.01.30'");
  const Result text = Dbu({"status", "--db", Path("a.db")});
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_EQ(text.out, Expand("Database:       DIR/a.db\n"
                             "Version:        20.01.30 (200130)\n"
                             "Last build:     20.01.22 (200122)\n"
                             "Pending builds: none: the database at 20.01.30 is newer than this "
                             "dbupdate knows (its last build is 20.01.22)\n"));
  EXPECT_EQ(text.err, "");
  const Result json = Dbu({"status", "--db", Path("a.db"), "--json"});
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_EQ(json.out,
            "{\"version\":200130,\"display\":\"20.01.30\",\"last\":200122,"
            "\"pending\":0,\"newer\":true}\n");
}

TEST_F(UsabilityTest, ARestoreIsWrittenToTheDatabasesLog) {
  UpToDate("a.db");
  const Result r = Dbu({"restore", "--db", Path("a.db")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> lines = SplitLines(testing::ReadFile(Path("a.db.log")));
  ASSERT_FALSE(lines.empty());
  const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d[+-]\d\d:\d\d  )");
  EXPECT_TRUE(std::regex_search(lines.back(), stamp)) << lines.back();
  EXPECT_EQ(std::regex_replace(lines.back(), stamp, "") + "\n", r.out);
  EXPECT_TRUE(
      r.out.starts_with(Expand("Restored DIR/a.db from DIR/a.db.200100.bak (version "
                               "20.01.0)")))
      << r.out;
}

TEST_F(UsabilityTest, TheStatementsOfADryRunAreHeadedByTheirBuild) {
  Result made = Dbu({"create", "--db", Path("a.db"), "--scale", "40", "--version", "200119"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const Result r =
      Dbu({"update", "--db", Path("a.db"), "--dry-run", "--quiet", "--sql", Path("run.sql")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> lines = SplitLines(testing::ReadFile(Path("run.sql")));
  std::vector<std::string> builds;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with("-- build ")) continue;
    builds.push_back(lines[i].substr(9));
    // Each heading stands before a batch of its build, not before a GO.
    ASSERT_LT(i + 1, lines.size());
    EXPECT_NE(lines[i + 1], "GO");
    EXPECT_TRUE(i == 0 || lines[i - 1] == "GO") << lines[i - 1];
  }
  EXPECT_EQ(builds, (std::vector<std::string>{"20.01.20", "20.01.21", "20.01.22"}));
}

}  // namespace
}  // namespace dbu::host
