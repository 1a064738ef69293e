// Build 21 of the System division: the usage-control marker file, on real temporary directories
// with the real file-system object and ini reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/file_system.h"
#include "platform/base/ini_tools.h"
#include "testing/recording_files.h"
#include "testing/system_division_rig.h"
#include "testing/temp_dir.h"

namespace dbu::system_test {
namespace {

namespace fs = std::filesystem;
using testing::CallLog;

// Must equal the task's SQL exactly: the fake answers by text, and any other query finds no row.
const std::string kSettingQuery =
    "SELECT dmValue FROM tUserSettings WHERE dcSubKey = "
    "'XPD.Akte.Options.Sicherheit.Nutzungskontrolle'";
// Written with backslashes, as the task passes it to BuildPath.
const std::string kMarker = "Shared\\Systeminfo\\AccCtrl.log";

// Wraps the real local file system and ini reader in recording objects that write to the service's
// shared log, so file calls and database calls appear in one ordered transcript.
struct MarkerFixture : SystemFixture {
  MarkerFixture() {
    service->sBasePath = base.Str();
    // The factory builds a new recording object on each request and keeps the latest one in fso.
    platform->makeFileSystemObject = [this] {
      fso = std::make_shared<testing::RecordingFileSystem>(
          std::make_shared<platform::LocalFileSystem>(), log);
      return fso;
    };
    platform->makeBSTools = [this] {
      return std::make_shared<testing::RecordingTools>(std::make_shared<platform::IniTools>(), log);
    };
  }
  void Setting(rt::Variant v) { service->AnswerValue(kSettingQuery, std::move(v)); }
  // The path on disk, with native separators, where the task's backslash path should land.
  fs::path Marker(const fs::path& ng) const { return ng / "Shared" / "Systeminfo" / "AccCtrl.log"; }
  // The log with the temporary directories written as <base> and <other>.
  CallLog Log() const {
    CallLog out;
    for (std::string e : *log) {
      for (auto [dir, name] :
           {std::pair{base.Str(), "<base>"}, std::pair{other.Str(), "<other>"}}) {
        // Replaces every occurrence, since one entry can hold a directory more than once.
        for (size_t p; (p = e.find(dir)) != std::string::npos;) e.replace(p, dir.size(), name);
      }
      out.push_back(e);
    }
    return out;
  }
  testing::TempDir base;
  testing::TempDir other;
  std::shared_ptr<testing::RecordingFileSystem> fso;
};

// The calls up to the setting query for an NG directory below <base> (as the ini file gives it).
CallLog Head(const std::string& sNG) {
  return {"DBU.gsGetBasePath()",
          "FSO.BuildPath(<base>, daten.ini)",
          "BS.gsReadIni(<base>\\daten.ini, RELATIV, NGPATH)",
          "DBU.gsGetBasePath()",
          "FSO.BuildPath(<base>, " + sNG + ")",
          "FSO.BuildPath(<base>\\" + sNG + ", " + kMarker + ")",
          "DBU.gvGetValue(" + kSettingQuery + ")"};
}

CallLog Plus(CallLog a, const CallLog& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The creation path: the marker check, then for each folder level BuildPath, FolderExists and
// CreateFolder, then the file.
const CallLog kCreateBelowNG = {"FSO.FileExists(<base>\\NG\\" + kMarker + ")",
                                "FSO.BuildPath(<base>\\NG, Shared)",
                                "FSO.FolderExists(<base>\\NG\\Shared)",
                                "FSO.CreateFolder(<base>\\NG\\Shared)",
                                "FSO.BuildPath(<base>\\NG, Shared\\Systeminfo)",
                                "FSO.FolderExists(<base>\\NG\\Shared\\Systeminfo)",
                                "FSO.CreateFolder(<base>\\NG\\Shared\\Systeminfo)",
                                "FSO.CreateTextFile(<base>\\NG\\" + kMarker + ", True, False)"};

std::string Content(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SystemMarkerFileTest, SettingOnCreatesTheFoldersOneLevelAtATimeAndTheEmptyMarker) {
  MarkerFixture f;
  // Only NG exists, so both Shared and Systeminfo have to be created.
  fs::create_directory(f.base / "NG");
  f.Setting("-1");
  EXPECT_TRUE(f.Run(21)) << f.Triple();
  EXPECT_EQ(testing::Filter(f.Log(), "DBU.gbFieldExists(PortalMsgStatus").size(), 1u);
  f.log->resize(Head("NG").size() + kCreateBelowNG.size());  // the marker task only
  EXPECT_EQ(f.Log(), Plus(Head("NG"), kCreateBelowNG));
  EXPECT_TRUE(fs::is_regular_file(f.Marker(f.base / "NG")));
  EXPECT_EQ(Content(f.Marker(f.base / "NG")), "");
  EXPECT_EQ(f.events.front(), "3 Prüfen Einstellung Verzeichnisschutz");

  // A second run finds the marker and leaves it as it is.
  std::ofstream(f.Marker(f.base / "NG")) << "Inhalt bleibt";
  f.log->clear();
  f.division->mSetFlagAccCtrlB21();
  EXPECT_EQ(f.Log(), Plus(Head("NG"), {"FSO.FileExists(<base>\\NG\\" + kMarker + ")"}));
  EXPECT_EQ(Content(f.Marker(f.base / "NG")), "Inhalt bleibt");
}

struct SettingCase {
  const char* sName;
  rt::Variant vSetting;
  bool bAnswered;  // false: no settings row
  bool bOn;
};

// Only values whose text reads as the number -1 turn the setting on. Anything else counts as off,
// including text that reads as no number, NULL and a missing row.
TEST(SystemMarkerFileTest, OnlyMinusOneIsOnAndOffRemovesAnExistingMarker) {
  const SettingCase kCases[] = {
      {"text -1", rt::Variant("-1"), true, true},
      {"Long -1", rt::Variant::Long(-1), true, true},
      {"text starting with -1", rt::Variant("-1 (an)"), true, true},
      {"text 0", rt::Variant("0"), true, false},
      {"text 1", rt::Variant("1"), true, false},
      {"no number", rt::Variant("an"), true, false},
      {"empty text", rt::Variant(""), true, false},
      {"NULL", rt::Variant::Null(), true, false},
      {"no row", rt::Variant(), false, false},
  };
  for (const SettingCase& c : kCases) {
    for (bool bMarkerBefore : {false, true}) {
      MarkerFixture f;
      if (c.bAnswered) f.Setting(c.vSetting);
      // Both folders already exist, so on creation the tail drops the two CreateFolder calls at
      // indices 3 and 6.
      fs::create_directories(f.base / "NG" / "Shared" / "Systeminfo");
      if (bMarkerBefore) std::ofstream(f.Marker(f.base / "NG")).put('\0');
      f.division->mSetFlagAccCtrlB21();
      EXPECT_EQ(fs::exists(f.Marker(f.base / "NG")), c.bOn) << c.sName;
      CallLog tail = {"FSO.FileExists(<base>\\NG\\" + kMarker + ")"};
      if (c.bOn && !bMarkerBefore) {
        tail = {kCreateBelowNG[0], kCreateBelowNG[1], kCreateBelowNG[2],
                kCreateBelowNG[4], kCreateBelowNG[5], kCreateBelowNG[7]};  // both folders exist
      }
      if (!c.bOn && bMarkerBefore)
        tail.push_back("FSO.DeleteFile(<base>\\NG\\" + kMarker + ", False)");
      EXPECT_EQ(f.Log(), Plus(Head("NG"), tail))
          << c.sName << (bMarkerBefore ? " with" : " without");
    }
  }
}

struct PathCase {
  const char* sName;
  const char* sIni;      // daten.ini content, nullptr for no file
  std::string sNG;       // the NG directory as the task forms it (log notation)
  bool bBelowBase;       // formed below the base directory (second base-path query)
  const char* sLocalNG;  // where that is on disk, relative to <base> or <other>
  bool bOther;
};

TEST(SystemMarkerFileTest, TheNgDirectoryComesFromDatenIniRelativeOrAbsolute) {
  const PathCase kCases[] = {
      {"no daten.ini", nullptr, "<base>\\NG", true, "NG", false},
      {"no value", "[RELATIV]\nANDERES=x\n", "<base>\\NG", true, "NG", false},
      {"empty value", "[RELATIV]\r\nNGPATH=\r\n", "<base>\\NG", true, "NG", false},
      {"plain folder", "[RELATIV]\nNGPATH=Daten\n", "<base>\\Daten", true, "Daten", false},
      {"relative with backslashes", "[RELATIV]\nNGPATH=Daten\\NG2\n", "<base>\\Daten\\NG2", true,
       "Daten/NG2", false},
      {"absolute", "[RELATIV]\nNGPATH=<other>/NG\n", "<other>/NG", false, "NG", true},
      // The enclosing quotes go before the path is judged, so a quoted absolute path stays one.
      {"absolute in single quotes", "[RELATIV]\nNGPATH='<other>/NG'\n", "<other>/NG", false, "NG",
       true},
      {"absolute in double quotes", "[RELATIV]\nNGPATH=\"<other>/NG\"\n", "<other>/NG", false, "NG",
       true},
      {"relative in single quotes", "[RELATIV]\nNGPATH='Daten'\n", "<base>\\Daten", true, "Daten",
       false},
  };
  for (const PathCase& c : kCases) {
    MarkerFixture f;
    if (c.sIni != nullptr) {
      std::string ini = c.sIni;
      // The ini text names the second temporary directory by its placeholder, which is replaced by
      // its real path before writing.
      if (size_t p = ini.find("<other>"); p != std::string::npos) ini.replace(p, 7, f.other.Str());
      f.base.Write("daten.ini", ini);
    }
    fs::path ng = (c.bOther ? f.other.Path() : f.base.Path()) / c.sLocalNG;
    fs::create_directories(ng);
    f.Setting("-1");
    f.division->mSetFlagAccCtrlB21();
    EXPECT_TRUE(fs::is_regular_file(f.Marker(ng))) << c.sName;
    CallLog log = f.Log();
    // Two base-path queries mean the NG directory was joined below the base; one means it was used
    // as it stands.
    EXPECT_EQ(testing::Filter(log, "DBU.gsGetBasePath").size(), c.bBelowBase ? 2u : 1u) << c.sName;
    // BuildPath joins with a backslash, so an absolute NG path written with '/' appears mixed as
    // "<other>/NG\\Shared...".
    EXPECT_EQ(testing::Filter(log, "FSO.CreateTextFile"),
              (CallLog{"FSO.CreateTextFile(" + c.sNG + "\\" + kMarker + ", True, False)"}))
        << c.sName;
  }
}

// With the setting off, the marker below an NG directory given in single quotes is the one
// removed: the quoted value is the absolute path, nothing below the base directory.
TEST(SystemMarkerFileTest, OffRemovesTheMarkerBelowASingleQuotedAbsolutePath) {
  MarkerFixture f;
  f.base.Write("daten.ini", "[RELATIV]\r\nNGPATH='" + f.other.Str() + "/NG'\r\n");
  fs::create_directories(f.other / "NG" / "Shared" / "Systeminfo");
  std::ofstream(f.Marker(f.other / "NG")).put('\0');
  f.Setting("0");
  f.division->mSetFlagAccCtrlB21();
  EXPECT_FALSE(fs::exists(f.Marker(f.other / "NG")));
  EXPECT_EQ(testing::Filter(f.Log(), "FSO.DeleteFile"),
            (CallLog{"FSO.DeleteFile(<other>/NG\\" + kMarker + ", False)"}));
  // A single query shows that the quoted value was judged absolute and not joined below the base.
  EXPECT_EQ(testing::Filter(f.Log(), "DBU.gsGetBasePath").size(), 1u) << "not below the base";
}

// These paths count as absolute, so none is joined below the base. On this system the folder they
// name does not exist, so the first CreateFolder fails with 76 and the build ends.
TEST(SystemMarkerFileTest, WindowsDataPathsAreUsedAsTheyStandAndCannotBeReachedHere) {
  const std::pair<std::string, std::string> kPaths[] = {
      {"D:\\Daten\\NG", "D:\\Daten\\NG"},
      {"\\\\server\\daten\\NG", "\\\\server\\daten\\NG"},
      {"'D:\\Daten\\NG'", "D:\\Daten\\NG"},
      {"\"\\\\server\\daten\\NG\"", "\\\\server\\daten\\NG"}};
  for (const auto& [sValue, sNG] : kPaths) {
    MarkerFixture f;
    f.base.Write("daten.ini", "[RELATIV]\nNGPATH=" + sValue + "\n");
    f.Setting("-1");
    EXPECT_FALSE(f.Run(21)) << sValue;
    CallLog log = f.Log();
    EXPECT_EQ(testing::Filter(log, "DBU.gsGetBasePath").size(), 1u) << "not below the base";
    EXPECT_EQ(testing::Filter(log, "FSO.CreateFolder"),
              (CallLog{"FSO.CreateFolder(" + sNG + "\\Shared)"}));
    // Element 0 of vParam holds the error number of the triple.
    EXPECT_EQ(f.vParam(0), rt::Variant::Long(76)) << f.Triple();
  }
}

TEST(SystemMarkerFileTest, AMissingNgDirectoryIsNotCreatedAndEndsBuild21) {
  MarkerFixture f;
  f.Setting("-1");
  EXPECT_FALSE(f.Run(21));
  std::string sShared = f.base.Str() + "\\NG\\Shared";
  // The triple, shown as [number|source|description]. The description gains CRLF and the settings
  // query because sSQL was already set when CreateFolder failed.
  EXPECT_EQ(f.Triple(),
            "[76|FileSystemObject.CreateFolder\r\nXPDyDBU2001.CDBUpdate_System."
            "mSetFlagAccCtrlB21|Path not found: '" +
                sShared + "' (its parent folder does not exist)\r\n" + kSettingQuery + "]");
  EXPECT_EQ(f.events, (std::vector<std::string>{"3 Prüfen Einstellung Verzeichnisschutz"}));
  // Because the task creates folders one level at a time, the missing NG directory itself is never
  // created.
  EXPECT_FALSE(fs::exists(f.base / "NG"));
  // The failed CreateFolder is the last logged call: the error ends build 21 before the
  // portal-table task.
  EXPECT_EQ(f.Log().back(), "FSO.CreateFolder(<base>\\NG\\Shared)") << "the portal table waits";
}

TEST(SystemMarkerFileTest, AReadOnlyMarkerStaysAndEndsBuild21) {
  MarkerFixture f;
  fs::create_directories(f.base / "NG" / "Shared" / "Systeminfo");
  std::ofstream(f.Marker(f.base / "NG")) << "geschützt";
  // Removing all write permissions makes DeleteFile fail with 70 while the marker's content stays
  // intact.
  fs::permissions(f.Marker(f.base / "NG"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  f.Setting("0");
  EXPECT_FALSE(f.Run(21));
  EXPECT_EQ(f.Triple(),
            "[70|FileSystemObject.DeleteFile\r\nXPDyDBU2001.CDBUpdate_System."
            "mSetFlagAccCtrlB21|Permission denied: '" +
                f.base.Str() + "\\NG\\" + kMarker + "' is read-only\r\n" + kSettingQuery + "]");
  EXPECT_EQ(Content(f.Marker(f.base / "NG")), "geschützt");
  EXPECT_TRUE(testing::Filter(f.Log(), "DBU.gbFieldExists").empty()) << "the portal table waits";
}

struct CreationCase {
  const char* sName;
  bool bFileSystem;
  bool bTools;
  std::string sTriple;
};

TEST(SystemMarkerFileTest, AFailedCreationNamesTheComponentThatProvidesTheObject) {
  const std::string kHead =
      "[429|FakePlatform\r\nXPDyDBU2001.CDBUpdate_System.mSetFlagAccCtrlB21|"
      "ActiveX component can't create object\r\n";
  // A null factory makes the fake platform fail with 429. The description then gains the component
  // text the task fetched before that creation, and no SQL is appended because none was set yet.
  const CreationCase kCases[] = {
      {"file-system object", false, true, kHead + "Komponente scrrun.dll]"},
      {"tools object", true, false, kHead + "Komponente corelib.dll]"},
  };
  for (const CreationCase& c : kCases) {
    MarkerFixture f;
    if (!c.bFileSystem) f.platform->makeFileSystemObject = nullptr;
    if (!c.bTools) f.platform->makeBSTools = nullptr;
    EXPECT_FALSE(f.Run(21)) << c.sName;
    EXPECT_EQ(f.Triple(), c.sTriple) << c.sName;
    // Each gsGetComponentInfo call is recorded as "dll | statement". The tools request is only
    // made after the file-system object exists.
    std::vector<std::string> requests = {"scrrun.dll | Set oFSO = New Scripting.FileSystemObject"};
    if (c.bFileSystem) requests.push_back("corelib.dll | Set oBS = New corelib.BSToolsClass");
    EXPECT_EQ(f.platform->globals->requests, requests) << c.sName;
    // Nothing is logged, since the failure comes before any service or file call.
    EXPECT_TRUE(f.log->empty()) << c.sName;
  }

  // After the creation the context is gone: a later failure carries only the settings query.
  MarkerFixture f;
  // Both objects were created, so the component context was cleared: the description carries only
  // the service's text, CRLF and the query.
  f.service->FailAt("gvGetValue", 1, -2147217900, "Ungültiger Objektname 'tUserSettings'.");
  EXPECT_FALSE(f.Run(21));
  EXPECT_EQ(f.Triple(),
            "[-2147217900|DBUService.gvGetValue\r\nXPDyDBU2001.CDBUpdate_System."
            "mSetFlagAccCtrlB21|Ungültiger Objektname 'tUserSettings'.\r\n" +
                kSettingQuery + "]");
}

}  // namespace
}  // namespace dbu::system_test
