// The host's safety promises for what every run shares and for runs over many databases, through
// the real binary: every file the host writes judged against every database of the run and its
// backup, connection strings kept off the screen, the events and the process list, lists of
// databases checked before anything starts, output that cannot be written reported, and signals
// that stop every database of the run in order.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/session_service.h"
#include "platform/os/files.h"
#include "platform/os/local_files.h"
#include "platform/os/signals.h"
#include "platform/sqlite/sqlite_session.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "testing/text_lines.h"

namespace dbu::host {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

struct Outcome {
  int code = -1;  // exit code; 128 + n when ended by signal n
  std::string out, err;
};

// How a child is started.
struct RunOptions {
  std::vector<std::string> env = {};  // NAME=value on top of the test's environment
  std::string out = {};       // stdout to this file instead of a file of the test's ("" none)
  bool append = false;        // stdout opened for appending (as ">>" does)
  std::string err_into = {};  // stderr appended to this file instead ("" none)
  // stdout into a pipe of which the test reads this many lines, then closes it (as "| head -N"
  // does); 0: no pipe.
  int head = 0;
  // Called once after the start with the child's pid, while it runs.
  std::function<void(pid_t child)> at = {};
};

// Runs dbupdate in `dir`, with the signal dispositions a shell gives it.
Outcome Dbu(const fs::path& dir, const std::vector<std::string>& args, const RunOptions& o = {}) {
  int head[2] = {-1, -1};
  // The smallest pipe, so the child is still writing when the reader goes away.
  if (o.head > 0 && !testing::MakeSmallPipe(head)) return {};
  testing::ChildOptions child;
  child.env = o.env;
  child.unset = {"DBUPDATE_DB", "DBUPDATE_PASSWORD"};
  child.cwd = dir.string();
  child.default_signals = true;
  child.out = o.out;
  child.out_append = o.append;
  child.err = o.err_into;
  child.err_append = true;
  child.out_fd = head[1];
  std::string read_lines;
  child.running = [&](pid_t pid, int) {
    if (o.head > 0) {
      close(head[1]);  // the writing end is the child's alone
      head[1] = -1;
      char c = 0;
      for (int lines = 0; lines < o.head && read(head[0], &c, 1) == 1;) {
        read_lines += c;
        lines += c == '\n';
      }
      close(head[0]);
      head[0] = -1;
    }
    if (o.at) o.at(pid);
  };
  std::vector<std::string> argv{DBUPDATE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  const testing::ChildResult c = testing::RunChild(argv, child);
  for (const int end : head) {
    if (end >= 0) close(end);  // it never started
  }
  Outcome r;
  r.code = c.signal != 0 ? 128 + c.signal : c.code;
  r.out = o.head > 0 ? read_lines : c.out;
  r.err = c.err;
  return r;
}

class ManySafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = root_.Path() / "work";
    fs::create_directory(dir_);
  }

  Outcome Dbu(const std::vector<std::string>& args, const RunOptions& o = {}) {
    std::vector<std::string> expanded;
    for (const auto& a : args) expanded.push_back(Expand(a));
    RunOptions with = o;
    with.out = Expand(o.out);
    with.err_into = Expand(o.err_into);
    for (auto& e : with.env) e = Expand(e);
    return host::Dbu(dir_, expanded, with);
  }
  // A practice database DIR/name at `version`.
  void Create(const std::string& name, const std::string& version = "200100") {
    Outcome r = Dbu({"create", "--db", "DIR/" + name, "--version", version, "--scale", "40"});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  int32_t Version(const std::string& name) {
    platform::SqliteSession session((dir_ / name).string());
    return platform::ReadDBVersion(session);
  }
  // Replaces DIR/ by the test's folder.
  std::string Expand(std::string text) const { return testing::ExpandDir(std::move(text), dir_); }
  // The same for a regular expression.
  std::string ExpandRegex(std::string text) const {
    return testing::ExpandDir(std::move(text), dir_, true);
  }
  // Every file of the folder with its bytes, and what kind of file it is.
  std::map<std::string, std::string> Files() const { return testing::FolderFiles(dir_); }

  testing::TempDir root_;
  fs::path dir_;
};

// Refused before anything is written: the exit code, the whole message, and every file as it was.
struct Refusal {
  const char* name;
  std::vector<std::string> databases;                // made at 20.01.0 first
  std::function<void(const fs::path& dir)> prepare;  // what else the case needs
  std::vector<std::string> args;                     // DIR stands for the test's folder
  RunOptions options;
  int code;
  std::string err;
};

void PrintTo(const Refusal& c, std::ostream* os) {
  *os << c.name;
}

class ManyRefusalTest : public ManySafetyTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ManyRefusalTest, IsRefusedBeforeAnythingIsWritten) {
  const Refusal& c = GetParam();
  for (const auto& db : c.databases) Create(db);
  if (c.prepare) c.prepare(dir_);
  const auto before = Files();
  Outcome r = Dbu(c.args, c.options);
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Expand(c.err));
  EXPECT_EQ(Files(), before) << "a file changed, appeared or vanished";
}

const Refusal kRefusals[] = {
    {"ManyEventsIntoADatabase",
     {"a.db", "b.db"},
     nullptr,
     {"update", "--db", "DIR/a.db", "--db", "DIR/b.db", "--events", "DIR/a.db"},
     {},
     2,
     "dbupdate: --events must not name the database or one of its files: DIR/a.db\n"},
    {"ManyEventsIntoTheSecondDatabasesWriteAheadLog",
     {"a.db", "b.db"},
     nullptr,
     {"update", "--db", "DIR/a.db", "--db", "DIR/b.db", "--events", "DIR/b.db-wal"},
     {},
     2,
     "dbupdate: --events must not name the database or one of its files: DIR/b.db-wal\n"},
    {"ManyEventsThroughASymlinkToADatabaseOfTheList",
     {"a.db", "b.db"},
     [](const fs::path& dir) {
       fs::create_symlink(dir / "b.db", dir / "events.jsonl");
       std::ofstream(dir / "list.txt") << dir.string() << "/b.db\n";
     },
     {"update", "--db", "DIR/a.db", "--db-list", "DIR/list.txt", "--events", "events.jsonl"},
     {},
     2,
     "dbupdate: --events must not name the database or one of its files: events.jsonl (the same "
     "file as DIR/b.db)\n"},
    {"ManyDryRunEventsIntoADatabase",
     {"a.db", "b.db"},
     nullptr,
     {"update", "--dry-run", "--db", "DIR/a.db", "--db", "DIR/b.db", "--events", "DIR/b.db"},
     {},
     2,
     "dbupdate: --events must not name the database or one of its files: DIR/b.db\n"},
    {"LogAndEventsIntoOneFile",
     {"a.db"},
     nullptr,
     {"update", "--db", "DIR/a.db", "--log", "DIR/run.txt", "--events", "run.txt"},
     {},
     2,
     "dbupdate: --log and --events name the same file: run.txt\n"},
    {"SqlIntoTheDatabase",
     {"a.db"},
     nullptr,
     {"update", "--db", "DIR/a.db", "--dry-run", "--sql", "DIR/a.db-journal"},
     {},
     2,
     "dbupdate: --sql must not name the database or one of its files: DIR/a.db-journal\n"},
    {"SummaryAppendedToTheDatabase",
     {"a.db"},
     nullptr,
     {"update", "--db", "DIR/a.db"},
     {.out = "DIR/a.db", .append = true},
     2,
     "dbupdate: stdout must not name the database or one of its files: DIR/a.db\n"},
    // Its refusal is the one thing it cannot say there.
    {"ErrorsAppendedToTheDatabase",
     {"a.db"},
     nullptr,
     {"update", "--db", "DIR/a.db"},
     {.err_into = "DIR/a.db"},
     2,
     ""},
    {"ManySummaryAppendedToADatabase",
     {"a.db", "b.db"},
     nullptr,
     {"update", "--db", "DIR/a.db", "--db", "DIR/b.db"},
     {.out = "DIR/b.db", .append = true},
     2,
     "dbupdate: stdout must not name the database or one of its files: DIR/b.db\n"},
    // A list that names nothing never falls back to DBUPDATE_DB, another database.
    {"AnEmptyListOfDatabases",
     {"a.db", "b.db"},
     [](const fs::path& dir) { std::ofstream(dir / "list.txt") << "# Kanzlei West\n\n   \n"; },
     {"update", "--db-list", "DIR/list.txt"},
     {.env = {"DBUPDATE_DB=DIR/b.db"}},
     2,
     "dbupdate: the list of databases DIR/list.txt names no database\n"},
    {"AListThatIsAFolder",
     {"a.db"},
     [](const fs::path& dir) { fs::create_directory(dir / "lists"); },
     {"update", "--db-list", "DIR/lists"},
     {.env = {"DBUPDATE_DB=DIR/a.db"}},
     2,
     "dbupdate: the list of databases DIR/lists is a folder; name a file with one database per "
     "line\n"},
    {"TheSameDatabaseTwice",
     {"a.db", "b.db"},
     nullptr,
     {"update", "--db", "DIR/a.db", "--db", "DIR/b.db", "--db", "a.db"},
     {},
     2,
     "dbupdate: the database DIR/a.db is named twice; name each database once\n"},
    {"TheSameDatabaseThroughALinkInTheList",
     {"a.db", "b.db"},
     [](const fs::path& dir) {
       fs::create_symlink(dir / "a.db", dir / "link.db");
       std::ofstream(dir / "list.txt") << "b.db\nlink.db\n";
     },
     {"update", "--dry-run", "--db", "DIR/a.db", "--db-list", "DIR/list.txt"},
     {},
     2,
     "dbupdate: DIR/a.db and DIR/link.db are the same database; name each database once\n"},
    {"TheSameDatabaseThroughAHardLink",
     {"a.db"},
     [](const fs::path& dir) { fs::create_hard_link(dir / "a.db", dir / "other.db"); },
     {"update", "--db", "DIR/other.db", "--db", "DIR/a.db"},
     {},
     2,
     "dbupdate: DIR/other.db and DIR/a.db are the same database; name each database once\n"},
    {"AMissingTemporaryFolder",
     {"a.db"},
     nullptr,
     {"update", "--dry-run", "--db", "DIR/a.db"},
     {.env = {"TMPDIR=DIR/nowhere"}},
     2,
     "dbupdate: the temporary folder DIR/nowhere (from TMPDIR) does not exist or is no folder; "
     "set TMPDIR to a folder that exists\n"},
    {"AMissingDatabaseInAMissingFolder",
     {},
     nullptr,
     {"update", "--db", "DIR/praxis/praxis.db"},
     {},
     2,
     "dbupdate: database file not found: DIR/praxis/praxis.db\n"},
    {"ADatabaseNameTooLongForItsLog",
     {"a.db"},
     [](const fs::path& dir) {
       fs::copy_file(dir / "a.db", dir / (std::string(250, 'p') + ".db"));
     },
     {"update", "--db", "DIR/" + std::string(250, 'p') + ".db"},
     {},
     2,
     "dbupdate: the name of the database file is too long for its log beside it (253 and \".log\" "
     "exceed 255 bytes); name a log file with --log: DIR/" +
         std::string(250, 'p') + ".db\n"},
    {"ADatabaseNameTooLongForTheSystem",
     {},
     nullptr,
     {"update", "--db", "DIR/" + std::string(300, 'p') + ".db"},
     {},
     2,
     "dbupdate: the name of the database file is too long for the system: DIR/" +
         std::string(300, 'p') + ".db\n"},
};

INSTANTIATE_TEST_SUITE_P(Host, ManyRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The log or the events named after the backup this run makes: the backup is made and kept whole,
// the update refused before its first change, and nothing of the log is lost in the backup.
TEST_F(ManySafetyTest, TheLogOrEventsNamingThisRunsBackupAreRefused) {
  for (const std::string option : {"--log", "--events"}) {
    SCOPED_TRACE(option);
    Create("a.db");
    Outcome r = Dbu({"update", "--db", "DIR/a.db", option, "DIR/a.db.200100.bak", "--quiet"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, Expand("dbupdate: " + option +
                            " must not name the backup this run made: DIR/a.db.200100.bak\n"));
    EXPECT_EQ(Version("a.db"), 200100);
    EXPECT_EQ(Version("a.db.200100.bak"), 200100) << "the backup is a whole database";
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
}

// With several databases the events file is the parent's: a child's backup renamed over it is
// found and said, and the run does not claim its events were written.
TEST_F(ManySafetyTest, ManyEventsReplacedByABackupAreReported) {
  Create("a.db");
  Create("b.db");
  Outcome r = Dbu({"update", "--db", "DIR/a.db", "--db", "DIR/b.db", "--events",
                   "DIR/b.db.200100.bak", "--quiet", "--jobs", "1"});
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_EQ(r.err, Expand("dbupdate: the events file DIR/b.db.200100.bak was replaced by the "
                          "backup of DIR/b.db; its events are lost\n"));
  EXPECT_EQ(Version("a.db"), 200122);
  EXPECT_EQ(Version("b.db"), 200122);
  EXPECT_EQ(Version("b.db.200100.bak"), 200100) << "the backup is a whole database";
}

// The processes whose parent is `parent`, with their command lines and environments, gathered
// while `parent` runs (until it has ended).
struct Seen {
  std::map<pid_t, std::string> argv, env;
};

std::string ProcFile(pid_t pid, const char* name) {
  return ReadFile(fs::path("/proc") / std::to_string(pid) / name);
}

// The state letter of a process ('Z' once it ended and waits for its parent), ' ' when gone.
char StateOf(pid_t pid) {
  const std::string stat = ProcFile(pid, "stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? ' ' : stat[close + 2];
}

pid_t ParentOf(pid_t pid) {
  const std::string stat = ProcFile(pid, "stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(stat.substr(close + 2));
  char state = 0;
  pid_t parent = 0;
  in >> state >> parent;
  return parent;
}

// Calls `each` with every child of `parent` now running.
void ForEachChild(pid_t parent, const std::function<void(pid_t)>& each) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (ParentOf(pid) == parent) each(pid);
  }
}

void Watch(pid_t parent, Seen& seen) {
  for (int i = 0; i < 12000 && StateOf(parent) != 'Z' && StateOf(parent) != ' '; ++i) {
    ForEachChild(parent, [&seen](pid_t child) {
      if (seen.argv.count(child) != 0) return;
      std::string argv = ProcFile(child, "cmdline"), env = ProcFile(child, "environ");
      // Until it has started, a child shows the parent's command line (the program's full path).
      if (!argv.starts_with(std::string("dbupdate\0", 9))) return;
      std::replace(argv.begin(), argv.end(), '\0', ' ');
      seen.argv[child] = argv;
      seen.env[child] = env;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

using testing::SplitLines;

// With several databases a connection string with its password is shown and written only
// masked, and no child has a database on its command line: it finds it in DBUPDATE_DB.
TEST_F(ManySafetyTest, ManyDatabasesShowNoPasswordAndPassNoneOnTheCommandLine) {
  Create("a.db");
  const std::string odbc = "odbc:DSN=Nowhere;UID=praxis;PWD=geheim42";
  Seen seen;
  RunOptions o;
  // Linux shows a process's command line and environment to its owner (/proc).
  const bool watched = os::ThisSystem() == os::System::kPosix;
  if (watched) o.at = [&seen](pid_t parent) { Watch(parent, seen); };
  Outcome r = Dbu(
      {"update", "--db", odbc, "--db", "DIR/a.db", "--jobs", "2", "--events", "DIR/events.jsonl"},
      o);
  EXPECT_EQ(r.code, 2) << "the server database is refused, the file updated";
  EXPECT_EQ(Version("a.db"), 200122);
  const std::string events = ReadFile(dir_ / "events.jsonl");
  for (const std::string* text : std::vector<const std::string*>{&r.out, &r.err, &events}) {
    EXPECT_EQ(text->find("geheim42"), std::string::npos) << *text;
  }
  const std::string masked = "odbc:DSN=Nowhere;UID=praxis;PWD=***";
  EXPECT_NE(r.out.find(masked + " "), std::string::npos) << "the summary's line\n" << r.out;
  EXPECT_NE(r.out.find("\n" + masked + ":\n"), std::string::npos) << "what it said\n" << r.out;
  std::map<std::string, int> dbs;
  for (const auto& line : SplitLines(events)) {
    const size_t end = line.find("\",");
    ASSERT_TRUE(line.starts_with("{\"db\":\"") && end != std::string::npos) << line;
    ++dbs[line.substr(7, end - 7)];
  }
  // The server database is refused before it writes events; the file's name its database.
  EXPECT_EQ(dbs.size(), 1u) << events;
  EXPECT_EQ(dbs.count(Expand("DIR/a.db")), 1u) << events;
  if (!watched) return;
  // The file's update ran long enough to be seen; each child seen has the same command line.
  ASSERT_FALSE(seen.argv.empty());
  for (const auto& [pid, argv] : seen.argv) {
    EXPECT_EQ(argv,
              "dbupdate update --events - --quiet --no-config --wait 30 --lock-timeout 30 "
              "--keep-backups 3 ");
    EXPECT_NE(seen.env[pid].find("DBUPDATE_DB="), std::string::npos);
  }
}

// A list with a byte-order mark: the first path is read without it; a database of the list that
// does not exist is said as such, and the others are updated.
TEST_F(ManySafetyTest, AListWithAByteOrderMarkAndAMissingDatabase) {
  Create("a.db");
  std::ofstream(dir_ / "list.txt") << "\xEF\xBB\xBF" << dir_.string() << "/a.db\r\n"
                                   << dir_.string() << "/gone.db\r\n";
  Outcome r = Dbu({"update", "--db-list", "DIR/list.txt", "--quiet"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(Version("a.db"), 200122);
  const std::vector<std::string> lines = SplitLines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_TRUE(
      std::regex_match(lines[1], std::regex(ExpandRegex("DIR/a.db +20\\.01\\.0 +20\\.01\\.22 +ok "
                                                        "+\\d+\\.\\d s"))))
      << lines[1];
  EXPECT_TRUE(
      std::regex_match(lines[2], std::regex(ExpandRegex("DIR/gone.db +refused +\\d+\\.\\d s"))))
      << lines[2];
  EXPECT_EQ(lines[4], Expand("DIR/gone.db:"));
  EXPECT_EQ(lines[5], Expand("dbupdate: database file not found: DIR/gone.db"));
  EXPECT_FALSE(fs::exists(dir_ / "gone.db"));
}

// verify rehearses the builds in the temporary folder: a missing one is named, not thrown.
TEST_F(ManySafetyTest, VerifyNamesAMissingTemporaryFolder) {
  Create("a.db");
  ASSERT_EQ(Dbu({"update", "--db", "DIR/a.db", "--quiet"}).code, 0);
  const auto before = Files();
  Outcome r = Dbu({"verify", "--db", "DIR/a.db"}, {.env = {"TMPDIR=DIR/nowhere"}});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Expand("dbupdate: the temporary folder DIR/nowhere (from TMPDIR) does not exist "
                          "or is no folder; set TMPDIR to a folder that exists\n"));
  EXPECT_EQ(Files(), before);
}

// A dry run over several databases says it was one, and changes nothing.
TEST_F(ManySafetyTest, AManyDatabaseDryRunSaysItWasOne) {
  Create("a.db");
  Create("b.db");
  const auto before = Files();
  Outcome r = Dbu({"update", "--dry-run", "--db", "DIR/a.db", "--db", "DIR/b.db", "--quiet"});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> lines = SplitLines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  for (const char* db : {"a.db", "b.db"}) {
    const std::string line = lines[db[0] == 'a' ? 1 : 2];
    EXPECT_TRUE(std::regex_match(line, std::regex(ExpandRegex(std::string("DIR/") + db +
                                                              " +20\\.01\\.0 +20\\.01\\.22 +would "
                                                              "succeed +\\d+\\.\\d s"))))
        << line;
  }
  EXPECT_EQ(lines[3], "Dry run: each update was rehearsed on a copy; no database was changed.");
  EXPECT_EQ(Files(), before);
}

// A reader that goes away (| head -3) ends neither the update nor its log: it runs to its end
// and says that its output was cut.
TEST_F(ManySafetyTest, AClosedPipeIsAWriteErrorNotTheEnd) {
  Create("a.db");
  Outcome r = Dbu({"update", "--db", "DIR/a.db", "--events", "-", "--quiet"}, {.head = 3});
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_EQ(SplitLines(r.out).size(), 3u);
  EXPECT_EQ(Version("a.db"), 200122);
  EXPECT_TRUE(ReadFile(dir_ / "a.db.log").ends_with(Expand("  End: DIR/a.db is at 20.01.22\n")));
  EXPECT_NE(r.err.find("dbupdate: the events on stdout were not written completely\n"),
            std::string::npos)
      << r.err;
}

// Output that cannot be written is said, and the run does not claim success (4); a script cut on
// a full disk is not left where someone may run it later.
struct LostOutput {
  const char* name;
  std::vector<std::string> args;
  RunOptions options;
  std::string err;  // the end of stderr
};

void PrintTo(const LostOutput& c, std::ostream* os) {
  *os << c.name;
}

class LostOutputTest : public ManySafetyTest, public ::testing::WithParamInterface<LostOutput> {};

TEST_P(LostOutputTest, IsExit4AndSaid) {
  if (os::ThisSystem() == os::System::kWindows) GTEST_SKIP() << "no full device on Windows";
  const LostOutput& c = GetParam();
  Create("a.db");
  Create("b.db");
  Outcome r = Dbu(c.args, c.options);
  EXPECT_EQ(r.code, 4);
  EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
  EXPECT_EQ(Version("a.db"), 200100) << "nothing of these changes a database";
}

const LostOutput kLostOutputs[] = {
    {"SqlToAFullDevice",
     {"update", "--db", "DIR/a.db", "--dry-run", "--sql", "/dev/full", "--quiet"},
     {},
     "dbupdate: the statements could not be written to /dev/full: No space left on device; no "
     "file was kept\n"},
    {"StatusJsonToAFullDevice",
     {"status", "--db", "DIR/a.db", "--json"},
     {.out = "/dev/full"},
     "dbupdate: the output on stdout was not written completely: No space left on device\n"},
    {"HistoryToAFullDevice",
     {"history", "--db", "DIR/a.db"},
     {.out = "/dev/full"},
     "dbupdate: the output on stdout was not written completely: No space left on device\n"},
    {"ADryRunsSummaryToAFullDevice",
     {"update", "--db", "DIR/a.db", "--dry-run", "--quiet"},
     {.out = "/dev/full"},
     "dbupdate: the output on stdout was not written completely: No space left on device\n"},
    {"AManyDatabaseSummaryToAFullDevice",
     {"update", "--db", "DIR/a.db", "--db", "DIR/b.db", "--dry-run", "--quiet"},
     {.out = "/dev/full"},
     "dbupdate: the output on stdout was not written completely: No space left on device\n"},
};

INSTANTIATE_TEST_SUITE_P(Host, LostOutputTest, ::testing::ValuesIn(kLostOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManySafetyTest, AScriptCutOnAFullDiskIsNotKept) {
  Create("a.db");
  const fs::path full = dir_ / "full";
  fs::create_directories(full);
  if (!testing::MountSmallDisk(full.string(), "64k")) {
    GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  }
  {
    // Room for the start of the script only.
    std::ofstream filler(full / "filler", std::ios::binary);
    filler << std::string(40 * 1024, 'x');
  }
  Outcome r =
      Dbu({"update", "--db", "DIR/a.db", "--dry-run", "--sql", "DIR/full/run.sql", "--quiet"});
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(full)) left.push_back(e.path().filename().string());
  testing::UnmountSmallDisk(full.string());
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.err, Expand("dbupdate: the statements could not be written to DIR/full/run.sql: No "
                          "space left on device; no file was kept\n"));
  EXPECT_EQ(left, std::vector<std::string>{"filler"}) << "neither the script nor a part of it";
  EXPECT_TRUE(r.out.ends_with("Nothing was changed: the copy is removed.\n")) << r.out;
}

// Whether a database's log ends with an orderly stop by `signal`.
bool StoppedInOrder(const fs::path& log, const std::string& signal) {
  const std::string text = ReadFile(log);
  const std::string end = "  End: stopped by " + signal + "; the database stays at 20.01.";
  const size_t at = text.rfind(end);
  return at != std::string::npos && text.find('\n', at) == text.size() - 1;
}

// Waits until the events file shows builds running for each of `dbs` (on a busy machine one
// child may still be in its checks when the other is well into its builds).
bool WaitForBuilds(const fs::path& events, const std::vector<std::string>& dbs) {
  for (int i = 0; i < 6000; ++i) {
    const std::string text = ReadFile(events);
    bool all = true;
    for (const auto& db : dbs) {
      all = all && text.find(db + "\",\"code\":2,") != std::string::npos;
    }
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// A SIGTERM to the parent reaches every running update at once: each stops after its running
// step, says so in its log and ends with an interrupted result; a waiting one never starts.
TEST_F(ManySafetyTest, SigtermStopsEveryDatabaseInOrder) {
  if (const std::string why = testing::WhyNoOrderlyStop(); !why.empty()) GTEST_SKIP() << why;
  if (os::ThisSystem() == os::System::kWindows) {
    GTEST_SKIP() << "Windows passes no SIGTERM on: a child's stop is Ctrl-Break, which counts as "
                    "SIGINT";
  }
  Create("a.db");
  Create("b.db");
  Create("c.db");
  RunOptions o;
  bool saw = false;
  o.at = [this, &saw](pid_t parent) {
    saw = WaitForBuilds(dir_ / "events.jsonl", {"/a.db", "/b.db"});
    testing::StopChild(parent, os::kStopTerminate);
  };
  Outcome r = Dbu({"update", "--db", "DIR/a.db", "--db", "DIR/b.db", "--db", "DIR/c.db", "--jobs",
                   "2", "--events", "DIR/events.jsonl", "--quiet"},
                  o);
  ASSERT_TRUE(saw);
  EXPECT_EQ(r.code, 128 + os::kStopTerminate) << r.out << r.err;
  const std::vector<std::string> lines = SplitLines(r.out);
  ASSERT_GE(lines.size(), 4u) << r.out;
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(ExpandRegex("DIR/c.db +not started *"))))
      << lines[3];
  EXPECT_EQ(Version("c.db"), 200100);
  EXPECT_FALSE(fs::exists(dir_ / "c.db.log"));
  const std::string events = ReadFile(dir_ / "events.jsonl");
  for (const char* db : {"a.db", "b.db"}) {
    EXPECT_LT(Version(db), 200122) << db;
    EXPECT_TRUE(StoppedInOrder(dir_ / (std::string(db) + ".log"), "SIGTERM")) << db;
    EXPECT_NE(events.find(Expand("{\"db\":\"DIR/") + db + "\",\"result\":\"interrupted\""),
              std::string::npos)
        << events;
  }
}

// A database whose update waits quietly (for another program's writer) holds up neither the
// others' output nor their end: the parent reads only the pipes that have something.
TEST_F(ManySafetyTest, AQuietDatabaseHoldsUpNoOther) {
  Create("a.db");
  Create("b.db");
  // Another program's write transaction on b.db for four seconds.
  os::Child writer = testing::StartHelper({"open", (dir_ / "b.db").string(), "write", "4"});
  bool a_ended_while_b_waited = false;
  RunOptions o;
  o.at = [&](pid_t) {
    const std::string ended = Expand("{\"db\":\"DIR/a.db\",\"result\":\"ok\"");
    for (int i = 0; i < 3000; ++i) {
      if (ReadFile(dir_ / "events.jsonl").find(ended) != std::string::npos) {
        a_ended_while_b_waited = !writer.TryWait();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  Outcome r = Dbu({"update", "--db", "DIR/b.db", "--db", "DIR/a.db", "--jobs", "2", "--events",
                   "DIR/events.jsonl", "--quiet"},
                  o);
  writer.Wait();
  EXPECT_TRUE(a_ended_while_b_waited) << "a.db's end was seen only after b.db's writer ended";
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(Version("a.db"), 200122);
  EXPECT_EQ(Version("b.db"), 200122);
}

// Runs dbupdate as the foreground job of a terminal; `at` gets the terminal and the pid.
Outcome OnTerminal(const fs::path& dir, const std::vector<std::string>& args,
                   const std::function<void(int terminal, pid_t parent)>& at) {
  testing::ChildOptions child;
  child.env = {"TERM=xterm"};
  child.cwd = dir.string();
  child.default_signals = true;
  child.terminal = winsize{};
  child.running = [&at](pid_t pid, int terminal) { at(terminal, pid); };
  std::vector<std::string> argv{DBUPDATE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  const testing::ChildResult c = testing::RunChild(argv, child);
  Outcome r;
  r.code = c.signal != 0 ? 128 + c.signal : c.code;
  r.out = c.out;
  return r;
}

// Ctrl-C on the terminal: one orderly stop of every database (each child gets one SIGINT, from
// the parent, not a second one from the terminal).
TEST_F(ManySafetyTest, CtrlCOnTheTerminalStopsEveryDatabaseOnceInOrder) {
  if (const std::string why = testing::WhyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
  Create("a.db");
  Create("b.db");
  bool saw = false;
  Outcome r =
      OnTerminal(dir_,
                 {"update", "--db", (dir_ / "a.db").string(), "--db", (dir_ / "b.db").string(),
                  "--jobs", "2", "--events", (dir_ / "events.jsonl").string()},
                 [this, &saw](int terminal, pid_t) {
                   saw = WaitForBuilds(dir_ / "events.jsonl", {"/a.db", "/b.db"});
                   (void)!write(terminal, "\x03", 1);
                 });
  ASSERT_TRUE(saw);
  EXPECT_EQ(r.code, 130) << r.out;
  const std::string events = ReadFile(dir_ / "events.jsonl");
  for (const char* db : {"a.db", "b.db"}) {
    EXPECT_LT(Version(db), 200122) << db;
    EXPECT_TRUE(StoppedInOrder(dir_ / (std::string(db) + ".log"), "SIGINT")) << db;
    EXPECT_NE(events.find(Expand("{\"db\":\"DIR/") + db + "\",\"result\":\"interrupted\""),
              std::string::npos)
        << events;
  }
}

// A second Ctrl-C ends every update at once, and none is left running behind the parent.
TEST_F(ManySafetyTest, ASecondCtrlCEndsEveryDatabaseAndOrphansNone) {
  if (const std::string why = testing::WhyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
  Create("a.db");
  Create("b.db");
  std::vector<pid_t> children;
  bool saw = false;
  Outcome r =
      OnTerminal(dir_,
                 {"update", "--db", (dir_ / "a.db").string(), "--db", (dir_ / "b.db").string(),
                  "--jobs", "2", "--events", (dir_ / "events.jsonl").string()},
                 [&](int terminal, pid_t parent) {
                   saw = WaitForBuilds(dir_ / "events.jsonl", {"/a.db", "/b.db"});
                   ForEachChild(parent, [&children](pid_t c) { children.push_back(c); });
                   (void)!write(terminal, "\x03", 1);
                   std::this_thread::sleep_for(std::chrono::milliseconds(20));
                   (void)!write(terminal, "\x03", 1);
                 });
  ASSERT_TRUE(saw);
  EXPECT_EQ(r.code, 130) << r.out;
  EXPECT_EQ(children.size(), 2u);
  for (pid_t c : children) {
    EXPECT_TRUE(os::ProcessEnded(c)) << "still running: " << c;
  }
  for (const char* db : {"a.db", "b.db"}) {
    platform::SqliteSession session((dir_ / db).string());
    EXPECT_GE(platform::ReadDBVersion(session), 200100) << "a whole database at a build";
  }
}

}  // namespace
}  // namespace dbu::host
