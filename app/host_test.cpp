// dbupdate through the real binary: every test runs the built program as a child process in a
// temporary folder and checks its exit code, what it printed, the event stream, the log file and
// the database it leaves behind.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "component/runtime/version.h"
#include "platform/console/progress.h"
#include "platform/database/session_service.h"
#include "platform/os/local_files.h"
#include "platform/practice/practice_db.h"
#include "platform/sqlite/sqlite_session.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "testing/text_lines.h"

namespace dbu::host {
namespace {

namespace fs = std::filesystem;

// The outcome of one child run: its exit code (-1 until set) plus everything it wrote to stdout
// and stderr, each as a single text.
struct Result {
  int exit_code = -1;
  std::string out, err;
};

using testing::ReadFile;

using testing::SplitLines;

// Runs dbupdate with `args` in the folder `cwd`.
Result RunDbupdate(const fs::path& cwd, const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env = {}) {
  testing::ChildOptions o;
  // DBUPDATE_UPDATE_MODE is removed from the child's environment, so a value set in the shell that
  // runs the suite cannot change how the tested update behaves.
  o.unset = {"DBUPDATE_UPDATE_MODE"};
  o.cwd = cwd.string();
  // Each pair becomes NAME=value and is added to the child's environment. This is how a test sets
  // LANG or DBUPDATE_DB for a single run.
  for (const auto& [name, value] : env) o.env.push_back(name + "=" + value);
  std::vector<std::string> argv{DBUPDATE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  const testing::ChildResult c = testing::RunChild(argv, o);
  // A run ended by a signal reports the signal's number, negated. SIGKILL (9) gives -9, so it can
  // never be mistaken for one of dbupdate's own exit codes, which are 0 to 5 or 128+n.
  return {c.signal != 0 ? -c.signal : c.code, c.out, c.err};
}

// "in 0.6 s" -> "in T s": the only part of the summary that changes from run to run.
// `point` is the language's decimal point ("in 0,6 s" in German).
std::string MaskSeconds(const std::string& text, char point = '.') {
  // The raw text ends with a backslash, which escapes the decimal point that follows, so the point
  // matches only itself. With the default '.', " in 12.3 s." becomes " in T s.".
  return std::regex_replace(text, std::regex(std::string(R"( in \d+\)") + point + R"(\d s\.)"),
                            " in T s.");
}

// The statuses of the demo database: 20.01.0 before, 20.01.22 after the update.
constexpr const char* kStatusBefore =
    R"({"version":200100,"display":"20.01.0","last":200122,"pending":22})"
    "\n";
constexpr const char* kStatusAfter =
    R"({"version":200122,"display":"20.01.22","last":200122,"pending":0})"
    "\n";

// Gives every test its own empty folder and sets db_ to praxis.db inside it. Tests that need
// several databases reassign db_ before they call Create again.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The update commits build by build; on a memory file system the syncs cost nothing.
    std::error_code ec;
    // Passing the error_code keeps is_directory from throwing. If making the folder under /dev/shm
    // throws runtime_error, temp_ stays empty and the ordinary temporary folder is used below.
    if (os::ThisSystem() == os::System::kPosix && fs::is_directory("/dev/shm", ec)) {
      try {
        temp_.emplace(fs::path("/dev/shm"));
      } catch (const std::runtime_error&) {
      }
    }
    if (!temp_) temp_.emplace();
    dir_ = temp_->Path();
    db_ = (dir_ / "praxis.db").string();
  }

  Result Dbu(const std::vector<std::string>& args) { return RunDbupdate(dir_, args); }

  // A practice database made by the binary itself, small enough to keep the suite fast.
  void Create(const std::string& version = "200100") {
    // Scale 40 keeps the file small. The ASSERT returns only from this helper, not from the test
    // that called it, so that test goes on and its later checks report their own failures.
    Result r = Dbu({"create", "--db", db_, "--version", version, "--scale", "40"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // Reads the version straight from the file through a session in the test process. It does not
  // use the binary, so it checks what dbupdate really left behind.
  int32_t Version() {
    platform::SqliteSession session(db_);
    return platform::ReadDBVersion(session);
  }

  // Replaces DIR in an expected text by the test's folder.
  std::string Expand(std::string text) const { return testing::ExpandDir(std::move(text), dir_); }
  // Expand for a JSON text: a backslash of the folder (Windows) is written escaped there.
  std::string ExpandJson(std::string text) const { return JsonEscaped(Expand(std::move(text))); }
  // Doubles every backslash and leaves every other character as it is. For example, C:\tmp becomes
  // C:\\tmp, which matches how dbupdate writes paths into its JSON on Windows.
  static std::string JsonEscaped(const std::string& text) {
    std::string json;
    for (const char c : text) {
      if (c == '\\') json += '\\';
      json += c;
    }
    return json;
  }

  // An optional, so SetUp can choose the folder's location after the fixture exists. dir_ and db_
  // are filled from it.
  std::optional<testing::TempDir> temp_;
  fs::path dir_;
  std::string db_;
};

TEST_F(HostTest, HelpVersionAndUsageErrors) {
  Result version = Dbu({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // The version flag is handled entirely by the command-line parser, so no database and no --db
  // are needed for this line.
  EXPECT_EQ(version.out, "dbupdate 20.102.1901 (component XPDyDBU2001, release 20.01)\n");

  Result help = Dbu({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* sub : {"create", "status", "update", "demo", "restore", "history", "verify"}) {
    // A subcommand's help line starts with two spaces, then its name, then a space. Searching for
    // the preceding newline as well keeps a name found inside some other text from counting.
    EXPECT_NE(help.out.find("\n  " + std::string(sub) + " "), std::string::npos) << sub;
  }
  Result update_help = Dbu({"update", "--help"});
  EXPECT_EQ(update_help.exit_code, 0);
  for (const char* option :
       {"--db", "--data-dir", "--update-mode", "--log", "--events", "--quiet", "--wait",
        "--skip-check", "--backup-dir", "--keep-backups", "--no-backup", "--backup-to",
        "--lock-timeout", "--dry-run", "--sql"}) {
    EXPECT_NE(update_help.out.find(option), std::string::npos) << option;
  }

  EXPECT_NE(help.out.find("Examples:\n  dbupdate demo"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Exit codes:\n  0  success"), std::string::npos) << help.out;

  struct Case {
    std::vector<std::string> args;
    std::string err;
  } commands[] = {
      {{},
       "dbupdate: a command is required: create, status, update, demo, restore, history, verify, "
       "config"},
      {{"updte", "--db", "x.db"}, "dbupdate: unknown command 'updte'; did you mean 'update'?"},
      {{"stauts"}, "dbupdate: unknown command 'stauts'; did you mean 'status'?"},
      {{"frobnicate"},
       "dbupdate: unknown command 'frobnicate'; the commands are create, status, update, demo, "
       "restore, history, verify, config"},
  };
  // Each line is refused before the parser runs, with exit code 2. "updte" is one edit away from
  // "update", so it gets a suggestion. "frobnicate" is more than two edits away from every
  // command, so the full list is printed instead.
  for (const auto& c : commands) {
    Result r = Dbu(c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, c.err + "\nRun dbupdate --help for more information.\n");
  }
  // Without --db, dbupdate falls back to DBUPDATE_DB. This child is not given that variable, so
  // the run is refused with code 2.
  EXPECT_EQ(Dbu({"update"}).exit_code, 2) << "--db is required";
  // "x" cannot be converted for --update-mode. The parser's conversion error becomes the usage
  // exit code 2.
  EXPECT_EQ(Dbu({"update", "--db", db_, "--update-mode", "x"}).exit_code, 2);
}

// The host's own texts follow the locale (German under de_*, whether that locale is installed or
// not; English otherwise); the component's texts are the same in every language.
TEST_F(HostTest, TheHostSpeaksTheUsersLanguageAndTheComponentsTextsStayAsTheyAre) {
  Create();
  // Only LANG is set. The comment above the test says German follows from the de_ prefix even when
  // the locale is not installed.
  const std::vector<std::pair<std::string, std::string>> german = {{"LANG", "de_DE.UTF-8"}};
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out, err;
  } cases[] = {
      {{"status", "--db", db_},
       0,
       "Datenbank:          DIR/praxis.db\n"
       "Version:            20.01.0 (200100)\n"
       "Letzter Build:      20.01.22 (200122)\n"
       "Ausstehende Builds: 22\n",
       ""},
      {{"stauts"},
       2,
       "",
       "dbupdate: unbekannter Befehl 'stauts'; war 'status' gemeint?\n"
       "Mehr dazu mit dbupdate --help.\n"},
      {{"update"}, 2, "", "dbupdate: --db fehlt (oder DBUPDATE_DB auf die Datenbank setzen)\n"},
      {{"update", "--db", db_, "--jobs", "0", "--db", "b.db"},
       2,
       "",
       "dbupdate: --jobs muss mindestens 1 sein\n"},
      {{"history", "--db", db_},
       0,
       "Verlauf von DIR/praxis.db\n  noch keine Version eingetragen\n",
       ""},
  };
  // The trace names the case by its command, or by nothing when the case has no arguments, so a
  // failure shows which row it came from.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    Result r = RunDbupdate(dir_, c.args, german);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, Expand(c.out));
    EXPECT_EQ(r.err, Expand(c.err));
  }
  Result help = RunDbupdate(dir_, {"--help"}, german);
  EXPECT_NE(help.out.find("Beispiele:\n  dbupdate demo"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Exit-Codes:\n  0  Erfolg"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("die Datenbank Build für Build aktualisieren"), std::string::npos);

  // The same update in German and in English: the summary is the host's, every line of
  // progress on stderr is the component's and does not change with the language.
  const std::string copy = (dir_ / "copy.db").string();
  // The copy is taken before either update runs. That way the German and the English runs both
  // start from 20.01.0 and apply the same 22 builds.
  fs::copy_file(db_, copy);
  Result de = RunDbupdate(dir_, {"update", "--db", db_, "--no-backup"}, german);
  Result en = RunDbupdate(dir_, {"update", "--db", copy, "--no-backup"}, {{"LANG", "fr_FR.UTF-8"}});
  ASSERT_EQ(de.exit_code, 0) << de.err;
  ASSERT_EQ(en.exit_code, 0) << en.err;
  // German writes the run time with a decimal comma ("0,6 s"), so the mask is built for ',' rather
  // than for the default point.
  EXPECT_EQ(MaskSeconds(de.out, ','),
            Expand("DIR/praxis.db aktualisiert von 20.01.0 auf 20.01.22: 22 Builds in T s. "
                   "Protokoll: DIR/praxis.db.log\n"));
  EXPECT_EQ(MaskSeconds(en.out),
            Expand("Updated DIR/copy.db from 20.01.0 to 20.01.22: 22 builds in T s. "
                   "Log: DIR/copy.db.log\n"))
      << "a language without a catalogue gets English";
  // Before the builds, the host's own line for the check of the file's pages, in the language.
  const std::string de_check = Expand("Prüfe DIR/praxis.db …\n");
  const std::string en_check = Expand("Checking DIR/copy.db …\n");
  // Both runs must open stderr with the host's check line in their own language. That prefix is
  // cut off before the rest is compared.
  ASSERT_TRUE(de.err.starts_with(de_check)) << de.err;
  ASSERT_TRUE(en.err.starts_with(en_check)) << en.err;
  // The builds' times may be written with either a point or a comma. Once they are masked, the
  // component's progress after the check line has to be byte for byte the same in both languages.
  static const std::regex times(R"(\d+[.,]\d s)");
  EXPECT_EQ(std::regex_replace(de.err.substr(de_check.size()), times, "T"),
            std::regex_replace(en.err.substr(en_check.size()), times, "T"));
  EXPECT_NE(de.err.find("Datenbankupdate '20.01.22' abgeschlossen"), std::string::npos) << de.err;
}

TEST_F(HostTest, DemoCreatesAndUpdatesADemoDatabase) {
  Result r = Dbu({"demo", "--db", "demo/praxis.db"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(MaskSeconds(r.out),
            Expand("Created practice database DIR/demo/praxis.db at version 20.01.0 (200100), "
                   "scale 1000, data directory DIR/demo\n"
                   "Updated DIR/demo/praxis.db from 20.01.0 to 20.01.22: 22 builds in T s. "
                   "Backup: DIR/demo/praxis.db.200100.bak. Log: DIR/demo/praxis.db.log\n"));
  // Not a terminal: plain lines, among them one log entry per build.
  std::vector<std::string> finished;
  // Outside a terminal, each build closes with one plain line containing "-->", so counting those
  // lines counts the builds that finished.
  for (const auto& line : SplitLines(r.err)) {
    if (line.find("-->") != std::string::npos) finished.push_back(line);
  }
  // The demo starts at 20.01.0 and ends at 20.01.22, which is 22 builds.
  ASSERT_EQ(finished.size(), 22u) << r.err;
  EXPECT_EQ(finished.front(),
            "Datenbankupdate: Datenbankupdate '20.01.1' abgeschlossen - 1 Aufgabe  --> OK");
  EXPECT_EQ(finished.back(),
            "Datenbankupdate: Datenbankupdate '20.01.22' abgeschlossen - 11 Aufgaben  --> OK");
  EXPECT_EQ(Dbu({"status", "--db", "demo/praxis.db", "--json"}).out, kStatusAfter);

  // A file the user names is never replaced by the demo.
  std::string before = ReadFile(dir_ / "demo/praxis.db");
  Result again = Dbu({"demo", "--db", "demo/praxis.db"});
  EXPECT_EQ(again.exit_code, 2);
  EXPECT_EQ(again.err, Expand("dbupdate: database file exists already: DIR/demo/praxis.db (the "
                              "demo makes a new database: name a new file)\n"));
  EXPECT_EQ(ReadFile(dir_ / "demo/praxis.db"), before);

  // The demo's own database is made anew on every run.
  for (int run = 0; run < 2; ++run) {
    // Without --db, the demo uses dbupdate-demo/praxis.db relative to the child's folder. Because
    // that file is made anew, the second run succeeds even though the file already exists.
    Result own = Dbu({"demo"});
    ASSERT_EQ(own.exit_code, 0) << own.err;
    EXPECT_EQ(Dbu({"status", "--db", "dbupdate-demo/praxis.db", "--json"}).out, kStatusAfter);
  }
}

TEST_F(HostTest, StatusBeforeAndAfterAnUpdate) {
  Create();
  Result json = Dbu({"status", "--db", db_, "--json"});
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_EQ(json.out, kStatusBefore);
  Result text = Dbu({"status", "--db", db_});
  EXPECT_EQ(text.out, Expand("Database:       DIR/praxis.db\n"
                             "Version:        20.01.0 (200100)\n"
                             "Last build:     20.01.22 (200122)\n"
                             "Pending builds: 22\n"));

  // --quiet removes all progress from stderr, but the one-line summary still goes to stdout.
  Result update = Dbu({"update", "--db", db_, "--quiet"});
  ASSERT_EQ(update.exit_code, 0) << update.err;
  EXPECT_EQ(update.err, "") << "--quiet shows no progress";
  EXPECT_EQ(MaskSeconds(update.out),
            Expand("Updated DIR/praxis.db from 20.01.0 to 20.01.22: 22 builds in T s. Backup: "
                   "DIR/praxis.db.200100.bak. Log: DIR/praxis.db.log\n"));
  EXPECT_EQ(Dbu({"status", "--db", db_, "--json"}).out, kStatusAfter);
}

TEST_F(HostTest, UpdateOfAnUpToDateDatabaseHasNothingToDo) {
  // The database is made at the last build, 200122, so the update finds nothing pending.
  Create("200122");
  std::string before = ReadFile(db_);
  Result r = Dbu({"update", "--db", db_, "--events", "-"});
  EXPECT_EQ(r.exit_code, 0);
  // With nothing to do, the result reports 0 builds and 0.0 seconds and carries no backup key. The
  // log path goes through ExpandJson because it sits inside a JSON string.
  EXPECT_EQ(r.out, ExpandJson("{\"result\":\"ok\",\"version\":200122,\"from\":200122,\"to\":200122,"
                              "\"builds\":0,\"seconds\":0.0,\"log\":\"DIR/praxis.db.log\"}\n"));
  EXPECT_EQ(r.err, Expand("Database DIR/praxis.db is at 20.01.22 (200122); nothing to do.\n"));
  // The unchanged bytes show that an update with nothing to do writes nothing to the database file
  // itself.
  EXPECT_EQ(ReadFile(db_), before);
}

// What the console receives for one build, as the driver sends it.
struct Task {
  // The text of one detail event (code 3), followed by its number of step events (code 1). A task
  // counted with zero steps adds only its detail line.
  const char* detail;
  int steps;  // step events after the detail line
};
struct BuildPlan {
  int build;
  // The count announced by the build's code 0 event. It must equal 1 for the version step, plus
  // every task's steps, plus the statements; ExpectedEvents checks this.
  int steps;  // the build's step count (code 0)
  std::vector<Task> tasks;
  int statements;  // of the build's SQL script
};

// This table drives ExpectedEvents, ExpectedPlainLines and the log test alike, so changing a build
// here changes all three expectations together.
std::vector<BuildPlan> ReleasePlan() {
  // Each count adds up as follows. Build 2: 1 version step + 1 task step + 6 statements = 8. Build
  // 3: 1 + (1+1+0+1+1) + 4 = 9. Build 4 has no tasks: 1 + 3 = 4.
  std::vector<BuildPlan> plan = {
      {1, 1, {}, 0},
      {2, 8, {{"Aktualisiere Tabellen - AfA_Konten", 1}}, 6},
      {3,
       9,
       {{"Aktualisiere Daten - BRRecht", 1},
        {"Aktualisiere Daten - BRRecht", 1},
        {"Aktualisiere Daten - Angelegenheit_v4", 0},  // one task over two tables
        {"Aktualisiere Daten - tGgwBasis", 1},
        {"Aktualisiere Tabellen - tWorkspaces", 1}},
       4},
      {4, 4, {}, 3},
      {5, 2, {}, 1},
      {6, 5, {}, 4},
  };
  // Builds 7 to 20 have no tasks and no statements. Their single step is the version step.
  for (int build = 7; build <= 20; ++build) plan.push_back({build, 1, {}, 0});
  // Build 21: 1 version step + 3 task steps + 4 statements = 8.
  plan.push_back({21,
                  8,
                  {{"Prüfen Einstellung Verzeichnisschutz", 1},
                   {"Erstelle Tabellen - PortalMsgStatus", 1},
                   {"Aktualisiere Tabellen - tAbgrenzungen", 1}},
                  4});
  // Build 22: 1 version step + 4 task steps + 6 statements = 11.
  plan.push_back({22,
                  11,
                  {{"Aktualisiere Tabellen - tEMVReWeWJ", 1},
                   {"Aktualisiere Daten - tEMVClientFields", 1},
                   {"Aktualisiere Daten - tUserSettings", 1},
                   {"Aktualisiere Tabellen - Rechnung_v4", 1}},
                  6});
  return plan;
}

// The whole JSON Lines stream of an update from 20.01.0 to 20.01.22, the run's time in the
// result as "T". `backup`, `log`: what the result names.
std::string ExpectedEvents(const std::string& backup = "", const std::string& log = "") {
  // Wraps a text in quotes with no escaping. None of the plan's texts contains a quote or a
  // backslash.
  auto text = [](const std::string& s) { return "\"" + s + "\""; };
  // Zero until the first build starts, so the run's opening event has no "build" key. The lambda
  // captures build by reference, so every later event picks up the build currently being planned.
  int32_t build = 0;  // the build the events belong to
  auto event = [&build](int code, const std::string& param) {
    return "{\"code\":" + std::to_string(code) + ",\"param\":" + param +
           (build != 0 ? ",\"build\":" + std::to_string(build) : "") + "}\n";
  };
  std::string out = event(3, "\"\"");
  // Each build produces, in order: its main line (code 2), an empty detail, its step count (code
  // 0), the tasks' details and steps, one detail and one step per statement, an empty detail with
  // the final step, and the closing log entry (code 5).
  for (const BuildPlan& b : ReleasePlan()) {
    int counted = 1;  // the version step
    // The build number in the events is the full version. For example, build 3 of the plan is
    // 200103.
    build = 200100 + b.build;
    const std::string display = "20.01." + std::to_string(b.build);
    out += event(2, text("Aktualisierung auf Build '" + display + "'"));
    out += event(3, "\"\"");
    out += event(0, std::to_string(b.steps));
    for (const Task& t : b.tasks) {
      out += event(3, text(t.detail));
      for (int i = 0; i < t.steps; ++i) out += event(1, "null");
      counted += t.steps;
    }
    for (int i = 1; i <= b.statements; ++i) {
      out += event(3, text("SQL-Update " + std::to_string(200100 + b.build) + " (Statement " +
                           std::to_string(i) + " von " + std::to_string(b.statements) + ")"));
      out += event(1, "null");
    }
    counted += b.statements;
    EXPECT_EQ(counted, b.steps) << "the plan of build " << b.build << " contradicts itself";
    out += event(3, "\"\"");
    // This step is the version step that counted started with at 1, which is why every build's
    // count begins there.
    out += event(1, "null");
    // A count of exactly 1 takes the singular "Aufgabe". Every other count takes "Aufgaben", so
    // build 2 reads "8 Aufgaben".
    out += event(5, "[\"Datenbankupdate\",\"Datenbankupdate '" + display + "' abgeschlossen - " +
                        std::to_string(b.steps) + (b.steps == 1 ? " Aufgabe" : " Aufgaben") +
                        "\",\"--> OK\"]");
  }
  // The result line ends the stream with its seconds shown as T. The backup and log keys are added
  // only when they are given, in that order. The failure test calls this with neither, so it can
  // compare only a prefix.
  return out +
         "{\"result\":\"ok\",\"version\":200122,\"from\":200100,\"to\":200122,\"builds\":22,"
         "\"seconds\":T" +
         (backup.empty() ? "" : ",\"backup\":\"" + backup + "\"") +
         (log.empty() ? "" : ",\"log\":\"" + log + "\"") + "}\n";
}

// The events of a run with each finished build's "seconds" checked and cut off, and the run's
// time in the result shown as "T".
std::string WithoutBuildTimes(const std::string& text) {
  // Matches the result line's "seconds" value and replaces it with T. '.' does not match a newline
  // here, so the match cannot run past the end of the result line.
  static const std::regex run_time(R"((\{"result":.*"seconds":)\d+(\.\d+)?)");
  const std::string events = std::regex_replace(text, run_time, "$1T");
  // A finished build's closing entry ends with ,"seconds":N}. By now the result's seconds have
  // already become T, so this digit pattern can no longer match the result line.
  static const std::regex seconds(R"(,"seconds":\d+(\.\d+)?\})");
  size_t builds = 0;
  // Counts the closing entries, one for each finished build, so the check below knows whether any
  // build times ought to be present.
  for (size_t at = 0; (at = events.find("\"--> OK\"]", at)) != std::string::npos; ++at) ++builds;
  const std::string cut = std::regex_replace(events, seconds, "}");
  // The cut text is shorter if and only if some build ran. This confirms that times appeared when
  // builds ran, but not that every single build carried one.
  EXPECT_EQ(events.size() - cut.size() > 0, builds > 0) << events;
  return cut;
}

TEST_F(HostTest, EventStreamOfAWholeRunToAFileAndToStdout) {
  Create();
  // --quiet silences the progress on stderr. It does not stop the events, which go to the file.
  Result to_file = Dbu({"update", "--db", db_, "--events", "events.jsonl", "--quiet"});
  ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
  EXPECT_EQ(
      WithoutBuildTimes(ReadFile(dir_ / "events.jsonl")),
      ExpectedEvents(ExpandJson("DIR/praxis.db.200100.bak"), ExpandJson("DIR/praxis.db.log")));

  // With the events on stdout, everything meant for people goes to stderr.
  db_ = (dir_ / "second.db").string();
  Create();
  Result to_stdout = Dbu({"update", "--db", db_, "--events", "-", "--quiet"});
  ASSERT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
  EXPECT_EQ(WithoutBuildTimes(to_stdout.out), ExpectedEvents(ExpandJson("DIR/second.db.200100.bak"),
                                                             ExpandJson("DIR/second.db.log")));
  // With the events on stdout, the summary moves to stderr. --quiet removes only the progress, not
  // the summary.
  EXPECT_EQ(MaskSeconds(to_stdout.err),
            Expand("Updated DIR/second.db from 20.01.0 to 20.01.22: 22 builds in T s. Backup: "
                   "DIR/second.db.200100.bak. Log: DIR/second.db.log\n"));
}

// The component's status events as plain lines (a pipe, a file) for an update from 20.01.0 to
// 20.01.22: each build's main line, its details and its closing log entry.
std::string ExpectedPlainLines() {
  std::string out;
  for (const BuildPlan& b : ReleasePlan()) {
    const std::string display = "20.01." + std::to_string(b.build);
    out += "Aktualisierung auf Build '" + display + "'\n";
    for (const Task& t : b.tasks) out += "  " + std::string(t.detail) + "\n";
    for (int i = 1; i <= b.statements; ++i) {
      out += "  SQL-Update " + std::to_string(200100 + b.build) + " (Statement " +
             std::to_string(i) + " von " + std::to_string(b.statements) + ")\n";
    }
    out += "Datenbankupdate: Datenbankupdate '" + display + "' abgeschlossen - " +
           std::to_string(b.steps) + (b.steps == 1 ? " Aufgabe" : " Aufgaben") + "  --> OK\n";
  }
  return out;
}

// Outside a terminal, the phases before the builds are one line each on stderr, in the order
// they run, ahead of the builds' lines: the backup, then its check, which stands for the file's
// (without a backup the file's own); --skip-check and --no-backup leave theirs out, --quiet all.
// The events on stdout stay JSON alone.
TEST_F(HostTest, OutsideATerminalEachPhaseIsOneLineOnStderrInItsOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string phases;  // DIR/NAME: the case's database
    bool progress;       // the builds' lines follow
  } cases[] = {
      {"backup",
       {},
       "Backup to DIR/NAME.200100.bak (N MB) …\nChecking DIR/NAME.200100.bak …\n",
       true},
      {"nobackup", {"--no-backup"}, "Checking DIR/NAME …\n", true},
      {"skipcheck", {"--skip-check"}, "Backup to DIR/NAME.200100.bak (N MB) …\n", true},
      {"neither", {"--skip-check", "--no-backup"}, "", true},
      {"quiet", {"--quiet"}, "", false},
      {"events",
       {"--events", "-"},
       "Backup to DIR/NAME.200100.bak (N MB) …\nChecking DIR/NAME.200100.bak …\n",
       true},
  };
  // The backup's size depends on the file, so "(1.2 MB)" is masked to "(N MB)" before stderr is
  // compared.
  static const std::regex size(R"(\(\d+\.\d MB\))");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".db";
    // Each case gets its own database. Its backup, log and lines in the output then carry its own
    // name, which the expected text substitutes for NAME.
    db_ = (dir_ / name).string();
    Create();
    std::vector<std::string> args = {"update", "--db", db_};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = Dbu(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string phases = c.phases;
    for (size_t at; (at = phases.find("NAME")) != std::string::npos;) phases.replace(at, 4, name);
    // A backup is expected in the summary unless the case passes --no-backup.
    const bool backup =
        std::find(c.options.begin(), c.options.end(), "--no-backup") == c.options.end();
    const std::string summary =
        MaskSeconds(Expand("Updated DIR/" + name + " from 20.01.0 to 20.01.22: 22 builds in T s." +
                           (backup ? " Backup: DIR/" + name + ".200100.bak." : std::string()) +
                           " Log: DIR/" + name + ".log\n"));
    // The case "events" is recognised by its two options, --events -. Only that case moves the
    // summary from stdout to stderr.
    const bool events = c.options.size() == 2 && c.options[0] == "--events";
    // Stderr should hold the phase lines, then the builds' plain lines (unless --quiet is set),
    // then the summary, but the summary appears there only when stdout carries the events.
    EXPECT_EQ(MaskSeconds(std::regex_replace(r.err, size, "(N MB)")),
              Expand(phases) + (c.progress ? ExpectedPlainLines() : "") + (events ? summary : ""));
    if (events) {
      EXPECT_EQ(WithoutBuildTimes(r.out), ExpectedEvents(ExpandJson("DIR/" + name + ".200100.bak"),
                                                         ExpandJson("DIR/" + name + ".log")));
    } else {
      EXPECT_EQ(MaskSeconds(r.out), summary);
    }
  }
}

// The database can stay off the command line (and out of the process list).
TEST_F(HostTest, TheDatabaseMayComeFromTheEnvironment) {
  Create();
  Result from_env = RunDbupdate(dir_, {"status", "--json"}, {{"DBUPDATE_DB", db_}});
  EXPECT_EQ(from_env.exit_code, 0) << from_env.err;
  EXPECT_EQ(from_env.out, kStatusBefore);
  // Dbu passes no environment, so the child has neither --db nor DBUPDATE_DB and the run is
  // refused with code 2.
  Result neither = Dbu({"update"});
  EXPECT_EQ(neither.exit_code, 2);
  EXPECT_EQ(neither.err, "dbupdate: --db is required (or set DBUPDATE_DB to the database)\n");
}

// Many databases at once: each its own update (lock, backup, log), a failure never stops the
// others, the events name the database, the summary has a line per database and the exit code is
// the worst.
TEST_F(HostTest, SeveralDatabasesAreUpdatedIndependently) {
  // Three databases, each created at 20.01.0, so that each one can have its own lock, backup and
  // log.
  const std::vector<std::string> names = {"a.db", "b.db", "c.db"};
  for (const auto& name : names) {
    db_ = (dir_ / name).string();
    Create();
  }
  platform::SqliteSession((dir_ / "b.db").string())
      .Execute("DELETE FROM GebuehrenVerordnung_v4 WHERE GebV_Version = 5");  // b fails at build 3
  // Besides c.db, the list holds a '#' line and an empty line. The checks below expect exactly
  // three databases, so neither of those lines may count as one.
  std::ofstream(dir_ / "list.txt") << "# Kanzlei West\n" << (dir_ / "c.db").string() << "\n\n";
  Result r = Dbu({"update", "--db", (dir_ / "a.db").string(), "--db", (dir_ / "b.db").string(),
                  "--db-list", (dir_ / "list.txt").string(), "--jobs", "2", "--events",
                  "events.jsonl", "--quiet"});
  // The exit code is the worst of the three: a.db and c.db give 0, and b.db fails with 1.
  EXPECT_EQ(r.exit_code, 1) << "the worst of 0, 1 and 0";
  std::vector<std::string> lines = SplitLines(r.out);
  // The summary is a header line followed by one row per database, and after the rows comes b.db's
  // failure report.
  ASSERT_GE(lines.size(), 4u) << r.out;
  static const std::regex row(R"((\S+) +(\S+) +(\S+) +(\S+) +\d+\.\d s)");
  std::map<std::string, std::string> state;
  // Rows 1 to 3 follow the header at row 0. Two jobs may finish in either order, so each row is
  // keyed by its file name instead of by its position.
  for (size_t i = 1; i <= 3; ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, row)) << lines[i];
    state[fs::path(m[1].str()).filename().string()] =
        m[2].str() + " " + m[3].str() + " " + m[4].str();
  }
  EXPECT_EQ(state, (std::map<std::string, std::string>{{"a.db", "20.01.0 20.01.22 ok"},
                                                       {"b.db", "20.01.0 20.01.2 failed"},
                                                       {"c.db", "20.01.0 20.01.22 ok"}}));
  // b.db failed in build 3. Builds 1 and 2 committed, so its row ends at 20.01.2, and its error
  // follows under its path.
  EXPECT_NE(r.out.find(Expand("DIR/b.db:\n\nUpdate failed: error 13\n")), std::string::npos)
      << r.out;
  for (const auto& name : names) {
    EXPECT_TRUE(fs::exists(dir_ / (name + ".log"))) << name;
    EXPECT_TRUE(fs::exists(dir_ / (name + ".200100.bak"))) << name;
  }
  // Every event names its database; each database ends with its own result.
  std::map<std::string, std::string> results;
  for (const auto& line : SplitLines(ReadFile(dir_ / "events.jsonl"))) {
    // Each line starts with {"db":" and the folder, escaped as JSON, so even interleaved events
    // from two jobs can each be traced to their database.
    ASSERT_TRUE(line.starts_with("{\"db\":\"" + JsonEscaped((dir_ / "").string()))) << line;
    if (line.find("\"result\":") != std::string::npos) {
      // 7 is the length of {"db":", so the path runs from there to the next quote.
      const std::string db = line.substr(7, line.find('"', 7) - 7);
      // Thirty-two characters from "result": are enough to hold "result":"failed" (17 characters)
      // or "result":"ok", which is all the check below needs.
      results[fs::path(db).filename().string()] = line.substr(line.find("\"result\":"), 32);
    }
  }
  EXPECT_EQ(results.size(), 3u);
  EXPECT_TRUE(results["b.db"].starts_with("\"result\":\"failed\"")) << results["b.db"];

  // Status of several at once: one JSON line each, with the database.
  Result status =
      Dbu({"status", "--db", (dir_ / "a.db").string(), "--db", (dir_ / "b.db").string(), "--json"});
  EXPECT_EQ(status.exit_code, 0);
  // Each status line names its database first. b.db stays at 20.01.2 with 20 builds pending, 22
  // minus 2.
  EXPECT_EQ(status.out,
            ExpandJson("{\"db\":\"DIR/a.db\",\"version\":200122,\"display\":\"20.01.22\",\"last\":"
                       "200122,\"pending\":0}\n{\"db\":\"DIR/b.db\",\"version\":200102,\"display\":"
                       "\"20.01.2\",\"last\":200122,\"pending\":20}\n"));
  // One log file cannot serve several databases.
  Result one_log = Dbu({"update", "--db", "a.db", "--db", "b.db", "--log", "x.log"});
  EXPECT_EQ(one_log.exit_code, 2);
  EXPECT_EQ(one_log.err,
            "dbupdate: --log names one file; with several databases each keeps its own "
            "(<database>.log)\n");
}

TEST_F(HostTest, HistoryShowsEveryRecordedBuildWithItsTimeAndRun) {
  Create();
  // Right after create, the history table has no rows. The text output says so, and the JSON
  // output is an empty array.
  Result empty = Dbu({"history", "--db", db_});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out, Expand("History of DIR/praxis.db\n  no version recorded yet\n"));
  EXPECT_EQ(Dbu({"history", "--db", db_, "--json"}).out, "[]\n");

  ASSERT_EQ(Dbu({"update", "--db", db_, "--quiet"}).exit_code, 0);
  Result json = Dbu({"history", "--db", db_, "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  // The groups are: 1 the version, 2 its display, 3 the fraction of the seconds, 4 the run id.
  // "recorded" must carry a time-zone offset, and "component" must be the component's name.
  static const std::regex entry(
      R"re(\{"version":(\d+),"display":"([0-9.]+)","recorded":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)re"
      R"re([+-]\d\d:\d\d","component":"XPDyDBU2001","seconds":\d+(\.\d+)?,"run":"(\d{8}-\d{6}-\d+)"\})re");
  std::vector<std::string> displays;
  std::set<std::string> runs;
  for (auto it = std::sregex_iterator(json.out.begin(), json.out.end(), entry);
       it != std::sregex_iterator(); ++it) {
    // The display stored with each entry must agree with the display derived from its number, so
    // 200103 must show as 20.01.3.
    EXPECT_EQ(rt::VersionDisplay(std::stoi((*it)[1])), (*it)[2]);
    displays.push_back((*it)[2]);
    runs.insert((*it)[4]);
  }
  ASSERT_EQ(displays.size(), 22u) << json.out;
  EXPECT_EQ(displays.front(), "20.01.1") << "oldest first";
  EXPECT_EQ(displays.back(), "20.01.22");
  // All 22 builds come from one update, so they share a single run id.
  EXPECT_EQ(runs.size(), 1u) << "one run applied them all";

  // A version the suite recorded without this host: no time is known.
  platform::SqliteSession(db_).Execute(
      "INSERT INTO tSysDBVersionHistory (dlVersion, dcVersion, ddtRecorded, dcComponent) VALUES "
      "(200122, N'20.01.22', '2026-01-05 10:00:00', N'Konsole')");
  Result text = Dbu({"history", "--db", db_});
  ASSERT_EQ(text.exit_code, 0);
  std::vector<std::string> lines = SplitLines(text.out);
  // 25 lines: the title, the header, the 22 builds of the update and the inserted row.
  ASSERT_EQ(lines.size(), 25u) << text.out;
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("Version   Recorded {19}Took +Run")))
      << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2],
                               std::regex(R"(20\.01\.1 {3}\S{25} {2}\d+\.\d s +\d{8}-\d{6}-\d+)")))
      << lines[2];
  // The inserted row comes last, with "-" under Took and its component in parentheses under Run.
  EXPECT_TRUE(std::regex_match(
      lines[24], std::regex(R"(20\.01\.22 {2}2026-01-05T10:00:00[+-]\d\d:\d\d  - +\(Konsole\))")))
      << lines[24];
  // Every row starts its last column where the header's does.
  const size_t run_column = lines[1].find("Run");
  // Every row must have a character in the Run column's first position and two spaces just before
  // it, so the columns line up under the header.
  for (size_t i = 2; i < lines.size(); ++i) {
    EXPECT_NE(lines[i][run_column], ' ') << lines[i];
    EXPECT_EQ(lines[i].substr(run_column - 2, 2), "  ") << lines[i];
  }
}

TEST_F(HostTest, VerifyNamesEveryObjectThatDiffersFromWhatTheBuildsLeave) {
  Create();
  ASSERT_EQ(Dbu({"update", "--db", db_, "--quiet"}).exit_code, 0);
  Result clean = Dbu({"verify", "--db", db_});
  EXPECT_EQ(clean.exit_code, 0) << clean.err;
  static const std::regex all_ok(
      R"(Verify of \S+ at 20\.01\.22: \d+ objects that the builds made or changed; all as the )"
      R"(builds leave them\.\n)");
  EXPECT_TRUE(std::regex_match(clean.out, all_ok)) << clean.out;

  {
    // The braces close the session before dbupdate runs, so the binary opens the file only after
    // these changes are done.
    platform::SqliteSession s(db_);
    s.Execute("ALTER TABLE Rechnung_v4 DROP COLUMN diVersandwegFaktur");
    s.Execute("ALTER TABLE tAbgrenzungen ALTER COLUMN dcBezeichnung nvarchar(100) NOT NULL");
    s.Execute("DROP INDEX IX_PortalMsgStatus_MsgGuid ON PortalMsgStatus");
    // The same index without its included columns, and another default.
    s.Execute("DROP INDEX UD_IDX_KTX_Taxonomie__ID_ParentId ON KTX_Taxonomie");
    s.Execute("CREATE INDEX UD_IDX_KTX_Taxonomie__ID_ParentId ON KTX_Taxonomie (Id, ParentId)");
    // The default's name is generated, so it is read from the catalogue first; the constraint has
    // to be named before it can be dropped.
    const std::string default_name =
        s.Query(
             "SELECT d.name FROM sys.default_constraints d JOIN sys.columns c ON "
             "c.object_id = d.parent_object_id AND c.column_id = d.parent_column_id WHERE "
             "c.name = 'AfAKonten_KeineKalkAfA'")
            .rows.at(0)
            .at(0)
            .s;
    s.Execute("ALTER TABLE AfA_Konten DROP CONSTRAINT " + default_name);
    s.Execute(
        "ALTER TABLE AfA_Konten ADD CONSTRAINT DF_KeineKalkAfA DEFAULT 1 FOR "
        "AfAKonten_KeineKalkAfA");
  }
  Result r = Dbu({"verify", "--db", db_});
  EXPECT_EQ(r.exit_code, 1);
  // 12 is the length of "; 6 differ:\n". Five changes produce six lines, because the dropped index
  // is reported both for its columns and as a missing index.
  const std::string differ = r.out.substr(r.out.find("; 6 differ:\n") + 12);
  EXPECT_EQ(differ,
            "  column AfA_Konten.AfAKonten_KeineKalkAfA: expected int NOT NULL DEFAULT ((0)), "
            "found int NOT NULL DEFAULT ((1))\n"
            "  column Rechnung_v4.diVersandwegFaktur: expected smallint NULL, found missing\n"
            "  column tAbgrenzungen.dcBezeichnung: expected nvarchar(250) NOT NULL, found "
            "nvarchar(100) NOT NULL\n"
            "  index columns KTX_Taxonomie.UD_IDX_KTX_Taxonomie__ID_ParentId: expected (Id, "
            "ParentId) include (KTXKey, Bezeichnung, KTXSchema), found (Id, ParentId)\n"
            "  index columns PortalMsgStatus.IX_PortalMsgStatus_MsgGuid: expected (MsgGuid), "
            "found missing\n"
            "  index PortalMsgStatus.IX_PortalMsgStatus_MsgGuid: expected index, found missing\n");
  // The JSON output lists the same differences in the same order. Only its first two objects are
  // checked here.
  Result json = Dbu({"verify", "--db", db_, "--json"});
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_NE(
      json.out.find(",\"differences\":[{\"object\":\"column AfA_Konten.AfAKonten_KeineKalkAfA\","
                    "\"expected\":\"int NOT NULL DEFAULT ((0))\",\"found\":\"int NOT NULL "
                    "DEFAULT ((1))\"},{\"object\":\"column Rechnung_v4.diVersandwegFaktur\","
                    "\"expected\":\"smallint NULL\",\"found\":\"missing\"},"),
      std::string::npos)
      << json.out;

  // A database before the release's first build has nothing the builds made.
  db_ = (dir_ / "old.db").string();
  // 190500 is before the release's first build, so nothing in the file is one the builds made. The
  // result is zero objects checked and exit code 0.
  Create("190500");
  Result old = Dbu({"verify", "--db", db_, "--json"});
  EXPECT_EQ(old.exit_code, 0);
  EXPECT_EQ(old.out,
            "{\"version\":190500,\"display\":\"19.05.0\",\"checked\":0,\"differences\":[]}\n");
  // The argument is not passed through Expand, so the child looks for a relative folder literally
  // named DIR. That file is missing too, and the run is refused with code 2.
  EXPECT_EQ(Dbu({"verify", "--db", "DIR/missing.db"}).exit_code, 2);
}

// Relations are judged as the catalogue describes them: a dropped one is missing, a changed one
// shows its columns, delete action and whether it is switched off.
TEST_F(HostTest, VerifyNamesEveryRelationThatDiffersFromWhatTheBuildsLeave) {
  Create();
  ASSERT_EQ(Dbu({"update", "--db", db_, "--quiet"}).exit_code, 0);
  {
    platform::SqliteSession s(db_);
    // Four changes and four differences: a relation dropped (1383), one switched off (1384), one
    // switched on that the builds leave off (1385), and one replaced under the same name
    // (1387-1388).
    s.Execute("ALTER TABLE PortalMsgStatus DROP CONSTRAINT FK_PortalMsgStatus_flIdMandant");
    s.Execute("ALTER TABLE PortalMsgStatus NOCHECK CONSTRAINT FK_PortalMsgStatus_flIdMitGelesen");
    s.Execute("ALTER TABLE tAuftragAuswertung CHECK CONSTRAINT FK_Person_v4_tAuftragAuswertung");
    // The same name over another column, without the cascade.
    s.Execute("ALTER TABLE tAuftragAuswertung DROP CONSTRAINT FK_DokumentInfo_tAuftragAuswertung");
    s.Execute(
        "ALTER TABLE tAuftragAuswertung ADD CONSTRAINT FK_DokumentInfo_tAuftragAuswertung "
        "FOREIGN KEY (flAngemMitarbeiter) REFERENCES DokumentInfo (DI_Id)");
  }
  Result r = Dbu({"verify", "--db", db_});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  // The +12 below is the length of "; 4 differ:\n", so the substring starts at the first
  // difference.
  const size_t at = r.out.find("; 4 differ:\n");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(
      r.out.substr(at + 12),
      "  relation FK_DokumentInfo_tAuftragAuswertung: expected "
      "tAuftragAuswertung(flDokumentInfo) -> DokumentInfo(DI_Id), on delete cascade, found "
      "tAuftragAuswertung(flAngemMitarbeiter) -> DokumentInfo(DI_Id)\n"
      "  relation FK_Person_v4_tAuftragAuswertung: expected "
      "tAuftragAuswertung(flAngemMitarbeiter) -> Person_v4(Ps_Id), disabled, found "
      "tAuftragAuswertung(flAngemMitarbeiter) -> Person_v4(Ps_Id)\n"
      "  relation FK_PortalMsgStatus_flIdMandant: expected PortalMsgStatus(flIdMandant) -> "
      "Person_v4(Ps_Id), found missing\n"
      "  relation FK_PortalMsgStatus_flIdMitGelesen: expected PortalMsgStatus(flIdMitGelesen) "
      "-> Person_v4(Ps_Id), found PortalMsgStatus(flIdMitGelesen) -> Person_v4(Ps_Id), "
      "disabled\n");
}

// Log lines with the timestamp checked and cut off.
// A finished build's line ends with how long the build took; that time is checked and cut off.
std::vector<std::string> LogLines(const fs::path& path) {
  // Every log line starts with a date, a time, a time-zone offset and two spaces. Each line must
  // have this, and it is cut off.
  static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d[+-]\d\d:\d\d  )");
  static const std::regex build_time(R"((--> OK)  \d+\.\d s$)");
  std::vector<std::string> lines;
  for (const auto& line : SplitLines(ReadFile(path))) {
    EXPECT_TRUE(std::regex_search(line, stamp)) << line;
    // A build's closing entry in the log must also end with the build's time after "--> OK". The
    // time is checked and then cut off, so the rest can be compared exactly.
    if (line.find("  Datenbankupdate  ") != std::string::npos) {
      EXPECT_TRUE(std::regex_search(line, build_time)) << line;
    }
    lines.push_back(std::regex_replace(std::regex_replace(line, stamp, ""), build_time, "$1"));
  }
  return lines;
}

TEST_F(HostTest, LogFileHasStartALineForEveryLogEntryAndEnd) {
  Create();
  Result r = Dbu({"update", "--db", db_, "--log", "run.log", "--quiet"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> expected = {
      Expand("Start: update of DIR/praxis.db from 20.01.0 to 20.01.22"),
      Expand("Backup: DIR/praxis.db.200100.bak")};
  for (const BuildPlan& b : ReleasePlan()) {
    expected.push_back("Datenbankupdate  Datenbankupdate '20.01." + std::to_string(b.build) +
                       "' abgeschlossen - " + std::to_string(b.steps) +
                       (b.steps == 1 ? " Aufgabe" : " Aufgaben") + "  --> OK");
  }
  expected.push_back(Expand("End: DIR/praxis.db is at 20.01.22"));
  EXPECT_EQ(LogLines(dir_ / "run.log"), expected);
  // With --log given, no <database>.log is made beside the database.
  EXPECT_FALSE(fs::exists(db_ + ".log")) << "--log replaces the default log file";

  // A later run appends.
  ASSERT_EQ(Dbu({"update", "--db", db_, "--log", "run.log"}).exit_code, 0);
  std::vector<std::string> lines = LogLines(dir_ / "run.log");
  // The second run finds nothing to do and appends one line. The first run's lines are kept before
  // it.
  ASSERT_EQ(lines.size(), expected.size() + 1);
  EXPECT_EQ(lines.back(), Expand("Database DIR/praxis.db at 20.01.22: nothing to do"));
}

// The fee schedule row that the office-organisation tasks look up; without it build 3 fails.
constexpr const char* kDeleteFeeSchedule =
    "DELETE FROM GebuehrenVerordnung_v4 WHERE GebV_Version = 5 AND flRechtsgrundlage = 1";
constexpr const char* kRestoreFeeSchedule =
    "INSERT INTO GebuehrenVerordnung_v4 (GebV_Id, GebV_Name, GebV_Version, flRechtsgrundlage) "
    "VALUES (5, N'Gebührenverordnung', 5, 1)";

TEST_F(HostTest, AFailedBuildIsReportedWholeAndARepairedDatabaseCompletesTheUpdate) {
  Create();
  // Deleting the fee schedule row makes build 3 fail on its lookup, while builds 1 and 2 still
  // succeed.
  platform::SqliteSession(db_).Execute(kDeleteFeeSchedule);

  Result failed = Dbu({"update", "--db", db_, "--events", "events.jsonl", "--quiet"});
  EXPECT_EQ(failed.exit_code, 1);
  // A failed run prints nothing to stdout. Its whole report goes to stderr and opens with an empty
  // line.
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(
      failed.err,
      "\n"
      "Update failed: error 13\n"
      "  XPDyDBU2001\n"
      "  XPDyDBU2001.CDBUpdate_KOrg.mINSERTAngelegenheit_v4_B3\n"
      "  XPDyDBU2001.CDBUpdate.mCallByName (gbUpdateBuild3)\n"
      "  XPDyDBU2001.CDBUpdate.mUpdateBuild (3)\n"
      "  XPDyDBU2001.CDBUpdate.gDBU\n"
      "Type mismatch\n"
      "SELECT GebV_Id FROM GebuehrenVerordnung_v4 WHERE GebV_Version = 5 AND flRechtsgrundlage = "
      "1\n"
      "The database stays at 20.01.2 (200102); run the update again once the cause is removed. "
      "The backup made before this run: " +
          Expand("DIR/praxis.db.200100.bak. Log: DIR/praxis.db.log") + "\n");

  // The events of the run up to the failing task, then the failed result.
  std::string events = WithoutBuildTimes(ReadFile(dir_ / "events.jsonl"));
  // Searching back from the last character but one skips the final newline and finds the one
  // before the last line. +1 is then where the result line starts.
  size_t last_line = events.rfind('\n', events.size() - 2) + 1;
  std::string run = events.substr(0, last_line);
  // Up to the failure, the events are exactly those a successful run would send: a prefix of the
  // whole expected stream.
  EXPECT_EQ(ExpectedEvents().substr(0, run.size()), run);
  EXPECT_TRUE(run.ends_with(
      "{\"code\":3,\"param\":\"Aktualisiere Daten - Angelegenheit_v4\",\"build\":200103}\n"));
  // The result counts 2 builds and stays at 200102. The description keeps its line break as \r\n,
  // escaped inside the JSON string.
  EXPECT_EQ(
      events.substr(last_line),
      "{\"result\":\"failed\",\"version\":200102,\"from\":200100,\"to\":200102,\"builds\":2,"
      "\"seconds\":T,\"backup\":\"" +
          ExpandJson("DIR/praxis.db.200100.bak") + "\",\"log\":\"" +
          ExpandJson("DIR/praxis.db.log") +
          "\",\"error\":{\"number\":13,\"source\":["
          "\"XPDyDBU2001\",\"XPDyDBU2001.CDBUpdate_KOrg.mINSERTAngelegenheit_v4_B3\","
          "\"XPDyDBU2001.CDBUpdate.mCallByName "
          "(gbUpdateBuild3)\",\"XPDyDBU2001.CDBUpdate.mUpdateBuild "
          "(3)\",\"XPDyDBU2001.CDBUpdate.gDBU\"],\"description\":\"Type mismatch\\r\\nSELECT "
          "GebV_Id "
          "FROM GebuehrenVerordnung_v4 WHERE GebV_Version = 5 AND flRechtsgrundlage = 1\"}}\n");

  EXPECT_EQ(LogLines(db_ + ".log"),
            (std::vector<std::string>{
                Expand("Start: update of DIR/praxis.db from 20.01.0 to 20.01.22"),
                Expand("Backup: DIR/praxis.db.200100.bak"),
                "Datenbankupdate  Datenbankupdate '20.01.1' abgeschlossen - 1 Aufgabe  --> OK",
                "Datenbankupdate  Datenbankupdate '20.01.2' abgeschlossen - 8 Aufgaben  --> OK",
                "Failure: error 13",
                "  Source: XPDyDBU2001",
                "  Source: XPDyDBU2001.CDBUpdate_KOrg.mINSERTAngelegenheit_v4_B3",
                "  Source: XPDyDBU2001.CDBUpdate.mCallByName (gbUpdateBuild3)",
                "  Source: XPDyDBU2001.CDBUpdate.mUpdateBuild (3)",
                "  Source: XPDyDBU2001.CDBUpdate.gDBU",
                "  Type mismatch",
                "  SELECT GebV_Id FROM GebuehrenVerordnung_v4 WHERE GebV_Version = 5 AND "
                "flRechtsgrundlage = 1",
                "End: the database stays at 20.01.2",
            }));
  // Builds 1 and 2 stay committed after build 3 fails, so the file is at 200102.
  EXPECT_EQ(Version(), 200102);

  platform::SqliteSession(db_).Execute(kRestoreFeeSchedule);
  // The repaired run continues from 20.01.2 and applies the remaining 20 builds. Its backup is
  // named after the version it started from, 200102.
  Result repaired = Dbu({"update", "--db", db_, "--quiet"});
  ASSERT_EQ(repaired.exit_code, 0) << repaired.err;
  EXPECT_EQ(MaskSeconds(repaired.out),
            Expand("Updated DIR/praxis.db from 20.01.2 to 20.01.22: 20 builds in T s. Backup: "
                   "DIR/praxis.db.200102.bak. Log: DIR/praxis.db.log\n"));
  EXPECT_EQ(Dbu({"status", "--db", db_, "--json"}).out, kStatusAfter);
}

// Bad input: a clear message, the right exit code, and the database exactly as it was.
struct BadInput {
  const char* name;
  const char* version;  // of the practice database made first; nullptr: none
  // Runs after the optional create and before the snapshot, so anything it writes counts as the
  // state that must stay the same.
  std::function<void(const fs::path& dir)> prepare;  // other files the case needs
  std::vector<std::string> args;                     // DIR stands for the test's folder
  int exit_code;
  const char* out;
  const char* err;
};

// Used by the test framework to print the parameter, so a failure shows the case's name instead of
// its bytes.
void PrintTo(const BadInput& c, std::ostream* os) {
  *os << c.name;
}

class BadInputTest : public HostTest, public ::testing::WithParamInterface<BadInput> {};

// Every file of a folder with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  // Folders are recorded as "<folder>", so a folder that appears or vanishes also makes the
  // snapshots differ.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    files[entry.path().string()] = entry.is_regular_file() ? ReadFile(entry.path()) : "<folder>";
  }
  return files;
}

TEST_P(BadInputTest, IsRefusedClearlyAndChangesNothing) {
  const BadInput& c = GetParam();
  if (c.version != nullptr) Create(c.version);
  if (c.prepare) c.prepare(dir_);
  auto before = Snapshot(dir_);
  std::vector<std::string> args;
  // Each argument has DIR replaced by the test's folder before the run.
  for (const auto& a : c.args) args.push_back(Expand(a));
  Result r = Dbu(args);
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_EQ(r.out, Expand(c.out));
  EXPECT_EQ(r.err, Expand(c.err));
  // A database with nothing to do gets its line in the log; nothing else appears or changes.
  if (c.exit_code == 0) fs::remove(db_ + ".log");
  // The snapshots are compared with ==, so any difference in a file's name or bytes fails the
  // check.
  EXPECT_TRUE(Snapshot(dir_) == before) << "a file changed, appeared or vanished";
}

void WriteText(const fs::path& path, const std::string& text) {
  // Binary mode writes the bytes exactly as given, with no line-ending translation.
  std::ofstream(path, std::ios::binary) << text;
}

const BadInput kBadInputs[] = {
    {"MissingFile",
     nullptr,
     nullptr,
     {"update", "--db", "DIR/missing.db"},
     2,
     "",
     "dbupdate: database file not found: DIR/missing.db\n"},
    {"StatusOfAMissingFile",
     nullptr,
     nullptr,
     {"status", "--db", "DIR/missing.db", "--json"},
     2,
     "",
     "dbupdate: database file not found: DIR/missing.db\n"},
    {"FileThatIsNoDatabase",
     nullptr,
     [](const fs::path& dir) { WriteText(dir / "notes.db", "Kanzlei Notizen\n"); },
     {"update", "--db", "DIR/notes.db"},
     2,
     "",
     "dbupdate: cannot open database DIR/notes.db: file is not a database\n"},
    {"EmptyFile",
     nullptr,
     [](const fs::path& dir) { WriteText(dir / "empty.db", ""); },
     {"update", "--db", "DIR/empty.db"},
     2,
     "",
     "dbupdate: not a practice database (no version table): DIR/empty.db\n"},
    {"StatusOfAnotherProgramsDatabase",
     nullptr,
     [](const fs::path& dir) {
       // Another program's SQLite database: no version table, none of our catalogue tables.
       sqlite3* db = nullptr;
       // The file is made with SQLite directly, not through the binary, so it holds none of the
       // practice database's tables.
       sqlite3_open((dir / "other.db").string().c_str(), &db);
       sqlite3_exec(db, "CREATE TABLE Notizen (Text TEXT)", nullptr, nullptr, nullptr);
       sqlite3_close(db);
     },
     {"status", "--db", "DIR/other.db"},
     2,
     "",
     "dbupdate: not a practice database (no version table): DIR/other.db\n"},
    {"DatabaseNewerThanTheComponent",
     "200200",
     nullptr,
     {"update", "--db", "DIR/praxis.db"},
     0,
     "Database DIR/praxis.db is at 20.02.0 (200200); nothing to do.\n",
     ""},
    {"UnwritableLogPath",
     "200100",
     nullptr,
     {"update", "--db", "DIR/praxis.db", "--log", "DIR/no/such/folder/update.log"},
     2,
     "",
     "dbupdate: cannot write the log file: DIR/no/such/folder/update.log (No such file or "
     "directory)\n"},
    {"MissingDataDirectory",
     "200100",
     nullptr,
     {"update", "--db", "DIR/praxis.db", "--data-dir", "DIR/nowhere"},
     2,
     "",
     "dbupdate: the data directory is no folder: DIR/nowhere\n"},
    {"CreateOverAnExistingFile",
     "200100",
     nullptr,
     {"create", "--db", "DIR/praxis.db"},
     2,
     "",
     "dbupdate: database file exists already: DIR/praxis.db (use --force to replace it)\n"},
    {"CreateWithABadSetupType",
     nullptr,
     nullptr,
     {"create", "--db", "DIR/new.db", "--setup-type", "3"},
     2,
     "",
     "dbupdate: --setup-type must be 1, 2 or none: 3\n"},
};

// Each test is named after its case, so the names must stay unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Host, BadInputTest, ::testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, AHeldLockRefusesAtOnceAndALockOfADeadProcessNeverBlocks) {
  Create();
  // Held the way a running update holds it, by another process, until that is killed.
  os::Child holder = testing::StartHelper({"lock", db_});
  std::string before = ReadFile(db_);
  // The update is refused with code 3, before anything is written: the file, the events and the
  // log all stay as they were.
  Result locked = Dbu({"update", "--db", db_, "--events", "events.jsonl"});
  EXPECT_EQ(locked.exit_code, 3);
  EXPECT_EQ(locked.out, "");
  EXPECT_EQ(locked.err, Expand("dbupdate: another update is running on DIR/praxis.db; try again "
                               "when it has finished.\n"));
  EXPECT_EQ(ReadFile(db_), before);
  EXPECT_FALSE(fs::exists(dir_ / "events.jsonl")) << "a refused run writes no events";
  EXPECT_FALSE(fs::exists(db_ + ".log")) << "nor a log";
  // Reading the status needs no lock.
  EXPECT_EQ(Dbu({"status", "--db", db_, "--json"}).out, kStatusBefore);

  // Killing the holder and waiting for it makes sure the process is gone. The next update must
  // then run even though the lock's owner died without letting it go.
  holder.Kill();
  holder.Wait();
  Result after = Dbu({"update", "--db", db_, "--quiet"});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(Dbu({"status", "--db", db_, "--json"}).out, kStatusAfter);
}

// Runs dbupdate on a pseudo-terminal of `columns` columns; returns the exit code and all output.
// A variable of `env` without a value is unset.
Result RunOnTerminal(const fs::path& cwd, const std::vector<std::string>& args, int columns,
                     const std::vector<std::pair<std::string, const char*>>& env) {
  testing::ChildOptions o;
  o.cwd = cwd.string();
  // The child gets a pseudo-terminal that is 30 rows high and the given number of columns wide.
  o.terminal = winsize{};
  o.terminal->ws_col = static_cast<unsigned short>(columns);
  o.terminal->ws_row = 30;
  // A null value unsets the variable instead of setting it to empty. This lets a case tell an
  // absent NO_COLOR apart from an empty one.
  for (const auto& [name, value] : env) {
    if (value != nullptr)
      o.env.push_back(name + "=" + value);
    else
      o.unset.push_back(name);
  }
  std::vector<std::string> argv{DBUPDATE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  const testing::ChildResult c = testing::RunChild(argv, o);
  // A signal is reported the same way as in RunDbupdate: as its negated number.
  return {c.signal != 0 ? -c.signal : c.code, c.out, c.err};
}

TEST_F(HostTest, OnATerminalTheProgressIsRedrawnInPlaceWithinTheWidth) {
  // The test is skipped, with the reason, when no pseudo-terminal can be had.
  if (const std::string why = testing::WhyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    const char* no_color;
    const char* term;
    const char* lang;
    bool drawn, colored;
    // The bars' labels, padded to one width, and the summary's and the builds' seconds.
    const char* overall;
    const char* build;
    const char* summary;
    const char* build_seconds;
    // The phases before the builds: the backup and its check, each live while it runs and then
    // with its time, or as plain lines.
    std::vector<std::string> phases;
  } cases[] = {
      {"colour",
       nullptr,
       "xterm",
       "C.UTF-8",
       true,
       true,
       "Total ",
       "Build ",
       R"(22 builds in \d+\.\d s\.)",
       R"(  --> OK  \d+\.\d s$)",
       {R"(Backup to .*  \d+\.\d s)", R"(Checking .*  \d+\.\d s)"}},
      {"NO_COLOR set",
       "1",
       "xterm",
       "C.UTF-8",
       true,
       false,
       "Total ",
       "Build ",
       R"(22 builds in \d+\.\d s\.)",
       R"(  --> OK  \d+\.\d s$)",
       {R"(Backup to .*  \d+\.\d s)", R"(Checking .*  \d+\.\d s)"}},
      {"NO_COLOR empty counts as unset",
       "",
       "xterm",
       "C.UTF-8",
       true,
       true,
       "Total ",
       "Build ",
       R"(22 builds in \d+\.\d s\.)",
       R"(  --> OK  \d+\.\d s$)",
       {R"(Backup to .*  \d+\.\d s)", R"(Checking .*  \d+\.\d s)"}},
      {"dumb terminal",
       nullptr,
       "dumb",
       "C.UTF-8",
       false,
       false,
       "Total ",
       "Build ",
       R"(22 builds in \d+\.\d s\.)",
       nullptr,
       {R"(Backup to \S+/dumb terminal\.db\.200100\.bak \(\d+\.\d MB\) …)",
        R"(Checking \S+/dumb terminal\.db\.200100\.bak …)"}},
      {"German",
       "1",
       "xterm",
       "de_DE.UTF-8",
       true,
       false,
       "Gesamt ",
       "Build  ",
       R"(22 Builds in \d+,\d s\.)",
       R"(  --> OK  \d+,\d s$)",
       {R"(Sicherung nach .*  \d+,\d s)", R"(Prüfe .*  \d+,\d s)"}},
  };
  // A phase's live line: its text, cut to the width, then how far and how long.
  static const std::regex live_phase(R"((Backup to |Sicherung nach |Checking |Prüfe ).*…  )"
                                     R"((\d+ %  )?\d+:\d\d)");
  // Removes every CSI escape (cursor moves, erases, colours). The sgr pattern below matches only
  // the colour codes.
  static const std::regex escape("\x1b\\[[0-9;]*[A-Za-z]");
  static const std::regex sgr("\x1b\\[[0-9;]*m");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db_ = (dir_ / (std::string(c.name) + ".db")).string();
    Create();
    Result r = RunOnTerminal(dir_, {"update", "--db", db_}, 40,
                             {{"NO_COLOR", c.no_color}, {"TERM", c.term}, {"LANG", c.lang}});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // "\x1b[4A" moves the cursor up four lines. It appears only when the live view is redrawn in
    // place, which the dumb terminal never does.
    EXPECT_EQ(r.out.find("\x1b[4A") != std::string::npos, c.drawn) << "redrawn in place";
    EXPECT_EQ(std::regex_search(r.out, sgr), c.colored);
    int overall = 0, build = 0, timed = 0, live = 0;
    std::vector<std::string> phases;
    for (std::string line : SplitLines(r.out)) {
      line = std::regex_replace(line, escape, "");
      while (!line.empty() && line.back() == '\r') line.pop_back();  // the terminal's CR LF
      // Only what follows the last carriage return stays visible after the line has been redrawn,
      // so everything before it is dropped.
      if (size_t cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
      if (std::regex_match(line, live_phase)) {
        ++live;
        // At most 39 columns on a 40-column terminal: one less than the full width, which keeps
        // the line from wrapping.
        EXPECT_LE(platform::console::Columns(line), 39u) << line;
      }
      for (const std::string& phase : c.phases) {
        if (std::regex_match(line, std::regex(phase))) phases.push_back(phase);
      }
      const bool is_overall = line.rfind(c.overall, 0) == 0;
      // A bar line starts with the build label, and its '[' follows right after that label. Other
      // lines that happen to start with the same word do not count.
      const bool is_build =
          line.rfind(c.build, 0) == 0 && line.find("[") == std::string(c.build).size();
      if (is_overall || is_build) {
        overall += is_overall;
        build += is_build;
        EXPECT_LE(line.size(), 39u) << line;
      }
      // A finished build's scrolled line says how long it took, in the language's numbers.
      if (c.build_seconds != nullptr && line.find("abgeschlossen") != std::string::npos &&
          std::regex_search(line, std::regex(c.build_seconds))) {
        ++timed;
      }
    }
    EXPECT_EQ(overall > 0, c.drawn) << r.out;
    EXPECT_EQ(build > 0, c.drawn) << r.out;
    // Only a redrawn view adds each finished build's time to its scrolled line, so 22 times are
    // expected when it is drawn and none on the dumb terminal.
    EXPECT_EQ(timed, c.drawn ? 22 : 0) << r.out;
    EXPECT_EQ(phases, c.phases) << r.out;
    EXPECT_EQ(live > 0, c.drawn) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(c.summary))) << r.out;
  }
}

// create on a terminal: the data's live line with its share of the rows, the builds up to the
// version in the update's live view (gone when they are done, the finished builds above it), the
// new file's check; each phase stays with its time.
TEST_F(HostTest, OnATerminalCreateShowsItsDataItsBuildsAndItsCheckAsTheyGo) {
  if (const std::string why = testing::WhyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
  // Version 200103 means create itself applies builds 1 to 3. The 200 columns keep every line from
  // being cut.
  const Result r =
      RunOnTerminal(dir_, {"create", "--db", db_, "--scale", "40", "--version", "200103"}, 200,
                    {{"NO_COLOR", "1"}, {"TERM", "xterm"}, {"LANG", "C.UTF-8"}});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  static const std::regex escape("\x1b\\[[0-9;]*[A-Za-z]");
  static const std::regex seconds(R"(\d+\.\d s)");
  std::vector<std::string> kept;  // the lines that stay, the phases' times as "T s"
  bool live = false, bars = false;
  for (std::string line : SplitLines(r.out)) {
    line = std::regex_replace(line, escape, "");
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (size_t cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
    live = live || std::regex_match(line, std::regex(R"(Creating \S+ …  (\d+ %  )?0:\d\d)"));
    bars = bars || line.starts_with("Total [");
    // A line that still has " …  " is a live line in progress. Only the finished lines, each
    // carrying its time, are kept for the comparison.
    if (line.starts_with("Creating ") || line.starts_with("Checking ") ||
        line.find("abgeschlossen") != std::string::npos || line.starts_with("Created ")) {
      if (line.find(" …  ") == std::string::npos)
        kept.push_back(std::regex_replace(line, seconds, "T s"));
    }
  }
  EXPECT_TRUE(live) << r.out;
  EXPECT_TRUE(bars) << r.out;
  EXPECT_EQ(kept, (std::vector<std::string>{
                      Expand("Creating DIR/praxis.db  T s"),
                      "Datenbankupdate '20.01.1' abgeschlossen - 1 Aufgabe  --> OK  T s",
                      "Datenbankupdate '20.01.2' abgeschlossen - 8 Aufgaben  --> OK  T s",
                      "Datenbankupdate '20.01.3' abgeschlossen - 9 Aufgaben  --> OK  T s",
                      Expand("Checking DIR/praxis.db  T s"),
                      Expand("Created practice database DIR/praxis.db at version 20.01.3 "
                             "(200103), scale 40, data directory DIR"),
                  }))
      << r.out;
}

TEST_F(HostTest, APasswordIsNeverShown) {
  // The driver does not exist, so the connection is refused with code 2. The message must still be
  // printed without the password that was in the connection string.
  Result r = Dbu({"update", "--db", "odbc:Driver=NoSuchDriver;Server=kanzlei;Uid=sa;Pwd=Geheim42"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err, "");
  EXPECT_EQ((r.out + r.err).find("Geheim42"), std::string::npos) << r.err;
  // Every file left in the folder is searched as well, so neither a log nor anything else may
  // contain the password.
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(ReadFile(entry.path()).find("Geheim42"), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
}  // namespace dbu::host
