// The settings below the command line through the real binary: /etc/dbupdate.conf (here a file
// of the test's, through the hidden --system-config), the user's file under a fake HOME or
// XDG_CONFIG_HOME, --config, DBUPDATE_* variables and the command line, each overriding the one
// before; and a password in a file that others may read, refused by the file's name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/local_files.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace dbu::host {
namespace {

struct Result {
  int exit_code = -1;
  std::string out, err;
};

class SettingsTest : public ::testing::Test {
 protected:
  // The binary with only the layers a case names: the system file is always the test's own.
  Result Dbu(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    testing::ChildOptions o;
    o.unset = {"DBUPDATE_DB",     "DBUPDATE_PASSWORD", "DBUPDATE_KEEP_BACKUPS",
               "XDG_CONFIG_HOME", "LANGUAGE",          "LC_ALL",
               "LC_MESSAGES"};
    o.cwd = dir_.Str();
    o.env = {"LANG=C.UTF-8", "HOME=" + Path("home")};
    o.env.insert(o.env.end(), env.begin(), env.end());
    args.insert(args.begin() + 1, {"--system-config", Path("etc/dbupdate.conf")});
    args.insert(args.begin(), DBUPDATE_BINARY);
    const testing::ChildResult c = testing::RunChild(args, o);
    return {c.signal != 0 ? -c.signal : c.code, c.out, c.err};
  }
  std::string Path(const std::string& rel) const { return (dir_ / rel).string(); }
  void Write(const std::string& rel, const std::string& content, unsigned mode = 0644) {
    dir_.Write(rel, content);
    std::filesystem::permissions(Path(rel), static_cast<std::filesystem::perms>(mode));
  }
  testing::TempDir dir_;
};

// Each layer names a database of its own (none exists): the one status reports missing is the
// one that won, and the outcome is exactly that of naming it on the command line.
TEST_F(SettingsTest, EachLayerOverridesTheOneBefore) {
  struct Case {
    const char* layers;  // which layers are there: s system, u ~/.config, x XDG, c --config,
                         // e environment, l command line
    const char* winner;
  };
  const Case cases[] = {
      {"s", "system.db"},    {"su", "user.db"},   {"sux", "xdg.db"},
      {"suxc", "config.db"}, {"suxce", "env.db"}, {"suxcel", "line.db"},
      {"se", "env.db"},      {"cl", "line.db"},   {"uc", "config.db"},
  };
  for (const Case& c : cases) {
    const std::string layers = c.layers;
    auto has = [&layers](char l) { return layers.find(l) != std::string::npos; };
    std::filesystem::remove_all(Path("etc"));
    std::filesystem::remove_all(Path("home"));
    std::filesystem::remove_all(Path("xdg"));
    std::vector<std::string> args = {"status"};
    std::vector<std::string> env;
    if (has('s')) Write("etc/dbupdate.conf", "db = " + Path("system.db") + "\n");
    if (has('u')) Write("home/.config/dbupdate.conf", "# mine\n[status]\ndb = user.db\n");
    if (has('x')) {
      Write("xdg/dbupdate.conf", "db = \"" + Path("xdg.db") + "\"\n");
      env.push_back("XDG_CONFIG_HOME=" + Path("xdg"));
    }
    if (has('c')) {
      Write("extra.conf", "db = " + Path("config.db") + "\n");
      args.insert(args.end(), {"--config", Path("extra.conf")});
    }
    if (has('e')) env.push_back("DBUPDATE_DB=" + Path("env.db"));
    if (has('l')) args.insert(args.end(), {"--db", Path("line.db")});
    const Result got = Dbu(args, env);
    const Result direct = Dbu({"status", "--db", c.winner}, env);
    EXPECT_EQ(got.exit_code, 2) << c.layers;
    EXPECT_EQ(got.err, "dbupdate: database file not found: " + Path(c.winner) + "\n") << c.layers;
    EXPECT_EQ(got.err, direct.err) << c.layers;
  }
}

// `dbupdate config` shows each effective setting and where it came from, a command's own
// settings beating the file's general ones, the password and a connection's secret masked.
TEST_F(SettingsTest, ConfigShowsEachSettingAndItsSource) {
  Write("etc/dbupdate.conf",
        "db = /srv/praxis.db\nkeep-backups = 2\nwait = 10\n[update]\nquiet = yes\nwait = 20\n");
  Write("home/.config/dbupdate.conf", "keep-backups = 4\npassword = geheim\n", 0600);
  Write("extra.conf", "[update]\nlock-timeout = 60\n");
  const Result r = Dbu({"config", "--config", Path("extra.conf")},
                       {"DBUPDATE_WAIT=45", "DBUPDATE_DB=odbc:Driver=FreeTDS;Uid=u;Pwd=pw"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "db = odbc:Driver=FreeTDS;Uid=u;Pwd=*** (environment DBUPDATE_DB)\n"
            "keep-backups = 4 (" +
                Path("home/.config/dbupdate.conf") +
                ")\n"
                "password = *** (" +
                Path("home/.config/dbupdate.conf") +
                ")\n"
                "update.lock-timeout = 60 (" +
                Path("extra.conf") +
                ")\n"
                "update.quiet = yes (" +
                Path("etc/dbupdate.conf") +
                ")\n"
                "update.wait = 20 (" +
                Path("etc/dbupdate.conf") +
                ")\n"
                "wait = 45 (environment DBUPDATE_WAIT)\n");
  EXPECT_EQ(r.err, "");

  const Result none = Dbu({"config", "--no-config"});
  EXPECT_EQ(none.out, "No settings: every option has its default.\n");
}

// A password in a file others may read is refused, naming the file, before anything runs; the
// password itself is never shown.
TEST_F(SettingsTest, PasswordOnlyInAFileOfItsOwner) {
  if (dbu::os::ThisSystem() == dbu::os::System::kWindows) {
    GTEST_SKIP() << "who may read a settings file is judged by Unix permission bits, which "
                    "Windows has not (its access list is not read)";
  }
  struct Case {
    const char* file;
    const char* content;
    unsigned mode;
    bool refused;
  };
  const Case cases[] = {
      {"home/.config/dbupdate.conf", "password = geheim\n", 0644, true},
      {"home/.config/dbupdate.conf", "[status]\npassword = geheim\n", 0640, true},
      {"etc/dbupdate.conf", "db = odbc:DSN=Praxis;PWD=geheim\n", 0604, true},
      {"extra.conf", "password = geheim\n", 0600, false},
      {"extra.conf", "db = /srv/praxis.db\n", 0644, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(Path("etc"));
    std::filesystem::remove_all(Path("home"));
    Write(c.file, c.content, c.mode);
    const Result r = Dbu({"config", "--config", Path("extra.conf")});
    if (c.refused) {
      EXPECT_EQ(r.exit_code, 2) << c.file;
      EXPECT_EQ(r.err, "dbupdate: " + Path(c.file) +
                           " holds a password and others may read it: make it readable by its "
                           "owner only (chmod 600 " +
                           Path(c.file) + ")\n");
    } else {
      EXPECT_EQ(r.exit_code, 0) << c.file << r.err;
    }
    EXPECT_EQ(r.out.find("geheim"), std::string::npos);
    EXPECT_EQ(r.err.find("geheim"), std::string::npos);
    std::filesystem::remove(Path("extra.conf"));
  }
}

// What a file or variable says wrongly is named with its place, and nothing runs.
TEST_F(SettingsTest, BadSettingsNamedWithTheirPlace) {
  struct Case {
    const char* conf;
    const char* env;
    std::string err;
  };
  const std::string file = "etc/dbupdate.conf";
  const Case cases[] = {
      {"keep-backups = 3\nkeep-backup = 3\n", "", Path(file) + ":2: unknown setting 'keep-backup'"},
      {"[updaet]\n", "", Path(file) + ":1: unknown command [updaet]"},
      {"[status]\nwait = 3\n", "", Path(file) + ":2: unknown setting 'wait' for status"},
      {"just words\n", "", Path(file) + ":1: a setting is written key = value"},
      {"keep-backups = many\n", "",
       Path(file) + ": keep-backups = many is not a value for --keep-backups"},
      {"", "DBUPDATE_JOBS=all", "environment DBUPDATE_JOBS: jobs = all is not a value for --jobs"},
      {"dry-run = maybe\n", "", Path(file) + ": dry-run = maybe is not a yes or no (true, false)"},
  };
  for (const Case& c : cases) {
    Write(file, c.conf);
    std::vector<std::string> env = {"DBUPDATE_DB=" + Path("missing.db")};
    if (*c.env != '\0') env.push_back(c.env);
    const Result r = Dbu({"update"}, env);
    EXPECT_EQ(r.exit_code, 2) << c.conf;
    EXPECT_EQ(r.err, "dbupdate: " + c.err + "\n");
  }
  const Result missing = Dbu({"status", "--config", Path("none.conf")});
  EXPECT_EQ(missing.err,
            "dbupdate: cannot read the configuration file " + Path("none.conf") + "\n");
}

}  // namespace
}  // namespace dbu::host
