// A practice database in a folder whose name, like the database's own, holds umlauts and spaces,
// through the real program: created at an old version, updated with a backup, restored from that
// backup, named by --db and by DBUPDATE_DB; its data directory (--data-dir) and the NG folder
// daten.ini names hold umlauts too. Every file the runs make must carry exactly the name the
// program reports, on Linux and on Windows (where a path that passes through the ANSI code page
// comes out under another name).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/os/local_files.h"
#include "platform/os/paths.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace dbu::host {
namespace {

namespace fs = std::filesystem;

// The path the program shows for `p`: absolute, in the system's own spelling.
std::string Shown(const fs::path& p) {
  return os::Utf8FromPath(fs::absolute(p).lexically_normal());
}

// The names in `folder`, as UTF-8.
std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(os::Utf8FromPath(entry.path().filename()));
  }
  return names;
}

// What varies from run to run: the seconds an update took, the time in a kept file's name.
std::string Steady(const std::string& text) {
  return std::regex_replace(
      std::regex_replace(text, std::regex(R"(in [0-9]+\.[0-9] s\.)"), "in <t> s."),
      std::regex(R"(\.replaced-[0-9]{8}-[0-9]{6})"), ".replaced-<time>");
}

class UnicodePathTest : public ::testing::Test {
 protected:
  testing::ChildResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), DBUPDATE_BINARY);
    args.push_back("--no-config");
    return testing::RunChild(args);
  }

  testing::TempDir dir;
  const fs::path folder = dir.Path() / os::PathFromUtf8("Büro Müller");
  const fs::path db_path = folder / os::PathFromUtf8("Kanzlei Ärzte.db");
  const fs::path data_path = folder / os::PathFromUtf8("Daten Größe");
  const std::string db = Shown(db_path);
  const std::string data = Shown(data_path);
};

TEST_F(UnicodePathTest, CreateUpdateRestoreAndStatusKeepEveryName) {
  fs::create_directories(folder);

  // Created at the first version, with its data directory beside it.
  testing::ChildResult r =
      Run({"create", "--db", db, "--version", "200100", "--scale", "40", "--data-dir", data});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Created practice database " + db +
                       " at version 20.01.0 (200100), scale 40, data directory " + data + "\n");
  EXPECT_EQ(r.err, "Creating " + db + " …\nChecking " + db + " …\n");
  EXPECT_EQ(NamesIn(data_path), (std::set<std::string>{"NG", "daten.ini"}));

  // daten.ini names another NG folder, with an umlaut, in Windows-1252 as the suite writes it.
  fs::create_directory(data_path / os::PathFromUtf8("Ablage Übergabe"));
  std::ofstream(data_path / os::PathFromUtf8("daten.ini"), std::ios::binary | std::ios::trunc)
      << "[RELATIV]\r\nNGPATH=Ablage \xDC"
         "bergabe\r\n";

  r = Run({"update", "--quiet", "--db", db, "--data-dir", data});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string backup = Shown(folder / os::PathFromUtf8("Kanzlei Ärzte.db.200100.bak"));
  const std::string log = Shown(folder / os::PathFromUtf8("Kanzlei Ärzte.db.log"));
  EXPECT_EQ(Steady(r.out), "Updated " + db + " from 20.01.0 to 20.01.22: 22 builds in <t> s. " +
                               "Backup: " + backup + ". Log: " + log + "\n");
  // Windows keeps the update's lock in a file of its own beside the database.
  std::set<std::string> names = {"Daten Größe", "Kanzlei Ärzte.db", "Kanzlei Ärzte.db.200100.bak",
                                 "Kanzlei Ärzte.db.200100.bak.origin", "Kanzlei Ärzte.db.log"};
  if (os::ThisSystem() == os::System::kWindows) names.insert("Kanzlei Ärzte.db.lock");
  EXPECT_EQ(NamesIn(folder), names);
  EXPECT_NE(testing::ReadFile(os::PathFromUtf8(log)), "");
  // Build 20.01.21's usage-control marker, in the NG folder daten.ini names.
  EXPECT_TRUE(fs::is_regular_file(data_path / os::PathFromUtf8("Ablage Übergabe") / "Shared" /
                                  "Systeminfo" / "AccCtrl.log"));
  EXPECT_EQ(NamesIn(data_path), (std::set<std::string>{"Ablage Übergabe", "NG", "daten.ini"}));

  const std::string status_after_update = "Database:       " + db +
                                          "\nVersion:        20.01.22 (200122)\n"
                                          "Last build:     20.01.22 (200122)\n"
                                          "Pending builds: 0\n";
  r = Run({"status", "--db", db});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, status_after_update);
  // The same database named by DBUPDATE_DB instead of --db.
  r = testing::RunChild({DBUPDATE_BINARY, "status", "--no-config"}, {"DBUPDATE_DB=" + db});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, status_after_update);

  r = Run({"restore", "--db", db, "--from", backup});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string kept =
      Shown(folder / os::PathFromUtf8("Kanzlei Ärzte.db")) + ".replaced-<time>";
  EXPECT_EQ(Steady(r.out), "Restored " + db + " from " + backup +
                               " (version 20.01.0); the previous file is kept as " + kept + ".\n");

  r = Run({"status", "--db", db});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Database:       " + db +
                       "\nVersion:        20.01.0 (200100)\n"
                       "Last build:     20.01.22 (200122)\n"
                       "Pending builds: 22\n");

  // Restored, the database takes the same update again, from the same names.
  r = Run({"update", "--quiet", "--no-backup", "--db", db, "--data-dir", data});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Run({"status", "--db", db});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, status_after_update);
}

}  // namespace
}  // namespace dbu::host
