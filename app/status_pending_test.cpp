// status --fail-if-pending through the real binary: the exit code tells a monitor whether builds
// are pending, for one database and for several (where a refusal outweighs it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace dbu::host {
namespace {

// exit_code stays -1 only if never set; Dbu stores a killed child's signal as a negative number.
struct Result {
  int exit_code = -1;
  std::string out, err;
};

// The binary with no configuration file but the one `args` name with --config.
Result Dbu(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  testing::ChildOptions o;
  // These are cleared so the caller's environment cannot switch on JSON or fail-if-pending, pick a
  // database, or translate messages.
  o.unset = {"DBUPDATE_DB", "DBUPDATE_JSON", "DBUPDATE_FAIL_IF_PENDING",
             "LANGUAGE",    "LC_ALL",        "LC_MESSAGES"};
  // The nonexistent HOME and XDG_CONFIG_HOME keep a user configuration file out of the run.
  o.env = {"LANG=C.UTF-8", "HOME=/nonexistent", "XDG_CONFIG_HOME=/nonexistent"};
  // Caller variables come after the defaults, so a test can add DBUPDATE_FAIL_IF_PENDING on top of
  // them.
  o.env.insert(o.env.end(), env.begin(), env.end());
  std::vector<std::string> argv = {DBUPDATE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"--system-config", "/nonexistent"});
  const testing::ChildResult c = testing::RunChild(argv, o);
  // A signal takes precedence over the exit code; for example, SIGKILL gives -9.
  return {c.signal != 0 ? -c.signal : c.code, c.out, c.err};
}

TEST(StatusPendingTest, ExitCodeFiveOnlyWhenBuildsArePending) {
  testing::TempDir dir;
  const std::string old_db = (dir / "old.db").string(), new_db = (dir / "new.db").string(),
                    missing = (dir / "missing.db").string();
  ASSERT_EQ(Dbu({"create", "--db", old_db, "--scale", "10", "--version", "200120"}).exit_code, 0);
  ASSERT_EQ(Dbu({"create", "--db", new_db, "--scale", "10", "--version", "200120"}).exit_code, 0);
  // old_db stays at 200120 with builds pending; new_db is updated, so it has none.
  ASSERT_EQ(Dbu({"update", "--db", new_db, "--quiet"}).exit_code, 0);
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  // The expected codes are 0 for none pending, 5 for pending, and 2 for a missing database. With
  // several databases, a missing one (new_db + "x") gives 2 even though old_db has builds pending.
  const Case cases[] = {
      {{"status", "--db", old_db}, 0},
      {{"status", "--db", old_db, "--fail-if-pending"}, 5},
      {{"status", "--db", old_db, "--fail-if-pending", "--json"}, 5},
      {{"status", "--db", new_db, "--fail-if-pending"}, 0},
      {{"status", "--db", new_db, "--db", old_db, "--fail-if-pending", "--json"}, 5},
      {{"status", "--db", new_db, "--db", new_db + "x", "--db", old_db, "--fail-if-pending"}, 2},
      {{"status", "--db", missing, "--fail-if-pending"}, 2},
  };
  for (const Case& c : cases) {
    const Result r = Dbu(c.args);
    std::string line;
    // The joined arguments name the failing case in the assertion message.
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.exit_code, c.code) << line << r.err;
  }
  // With one --db there is no "db" key, and these databases report no collation, so the line is
  // exactly version, display, last and pending.
  const std::string json =
      "{\"version\":200120,\"display\":\"20.01.20\",\"last\":200122,\"pending\":2}\n";
  EXPECT_EQ(Dbu({"status", "--db", old_db, "--fail-if-pending", "--json"}).out, json);

  // The switches from a configuration file; a variable's "no" outweighs the file's "yes".
  dir.Write("monitor.conf", "[status]\njson = yes\nfail-if-pending = true\n");
  const std::string conf = (dir / "monitor.conf").string();
  const Result from_file = Dbu({"status", "--db", old_db, "--config", conf});
  EXPECT_EQ(from_file.exit_code, 5) << from_file.err;
  EXPECT_EQ(from_file.out, json);
  // Only fail-if-pending is switched off here; json = yes from the file still shapes the output.
  const Result switched_off =
      Dbu({"status", "--db", old_db, "--config", conf}, {"DBUPDATE_FAIL_IF_PENDING=no"});
  EXPECT_EQ(switched_off.exit_code, 0) << switched_off.err;
  EXPECT_EQ(switched_off.out, json);
}

}  // namespace
}  // namespace dbu::host
