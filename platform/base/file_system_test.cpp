// The file-system object on real temporary directories.
#include "platform/base/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "component/runtime/error.h"
#include "platform/os/local_files.h"
#include "platform/os/paths.h"
#include "testing/error_of.h"
#include "testing/temp_dir.h"

namespace dbu::platform {
namespace {
namespace fs = std::filesystem;
using testing::ErrorOf;

std::string Content(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Read-only as this system marks it (POSIX: no write bit; Windows: the read-only attribute).
void MakeReadOnly(const fs::path& p) {
  std::error_code ec;
  os::SetReadOnly(p, true, ec);
  ASSERT_FALSE(ec) << p << ": " << ec.message();
  ASSERT_TRUE(os::IsReadOnly(p)) << p;
}

// A folder as the component would write it (UTF-8).
std::string Base(const testing::TempDir& dir) {
  return os::Utf8FromPath(dir.Path());
}

// A path as this system writes it, in UTF-8.
std::string Native(fs::path p) {
  return os::Utf8FromPath(p.make_preferred());
}

bool IsWindows() {
  return os::ThisSystem() == os::System::kWindows;
}

struct JoinCase {
  const char* sPath;
  const char* sName;
  const char* sJoined;
};

TEST(LocalFileSystemTest, BuildPathJoinsWithExactlyOneSeparator) {
  static const JoinCase kCases[] = {
      {"/base", "daten.ini", "/base\\daten.ini"},
      {"/base\\", "daten.ini", "/base\\daten.ini"},
      {"/base/", "NG", "/base/NG"},
      {"/base", "\\NG", "/base\\NG"},
      {"/base\\", "\\NG", "/base\\NG"},
      {"/base\\NG", "Shared\\Systeminfo\\AccCtrl.log",
       "/base\\NG\\Shared\\Systeminfo\\AccCtrl.log"},
      {"\\\\srv\\daten", "NG", "\\\\srv\\daten\\NG"},
      {"", "NG", "NG"},
      {"/base", "", "/base"},
  };
  LocalFileSystem fso;
  for (const JoinCase& c : kCases) {
    EXPECT_EQ(fso.BuildPath(c.sPath, c.sName), c.sJoined) << c.sPath << " + " << c.sName;
  }
}

TEST(LocalFileSystemTest, BackslashPathsReachTheDiskAndFoldersAreMadeOneLevelAtATime) {
  testing::TempDir dir;
  LocalFileSystem fso;
  const std::string base = Base(dir);

  EXPECT_EQ(ErrorOf([&] { fso.CreateFolder(base + "\\NG\\Shared"); }),
            "76|FileSystemObject.CreateFolder|Path not found: '" + base +
                "\\NG\\Shared' (its parent folder does not exist)");
  EXPECT_FALSE(fs::exists(dir / "NG"));

  EXPECT_EQ(ErrorOf([&] { fso.CreateFolder(base + "\\NG"); }), "");
  EXPECT_EQ(ErrorOf([&] { fso.CreateFolder(base + "\\NG\\Shared\\"); }), "");
  EXPECT_TRUE(fs::is_directory(dir / "NG" / "Shared"));
  EXPECT_TRUE(fso.FolderExists(base + "\\NG\\Shared"));
  EXPECT_TRUE(fso.FolderExists(base + "/NG/Shared/"));
  EXPECT_FALSE(fso.FileExists(base + "\\NG\\Shared")) << "a folder is no file";

  EXPECT_EQ(ErrorOf([&] { fso.CreateFolder(base + "\\NG"); }),
            "58|FileSystemObject.CreateFolder|File already exists: '" + base + "\\NG'");
  dir.Write("datei", "x");
  EXPECT_EQ(ErrorOf([&] { fso.CreateFolder(base + "\\datei"); }),
            "58|FileSystemObject.CreateFolder|File already exists: '" + base + "\\datei'");
  EXPECT_EQ(ErrorOf([&] { fso.CreateFolder(""); }),
            "76|FileSystemObject.CreateFolder|Path not found: '' (empty path)");
}

TEST(LocalFileSystemTest, CreateTextFileMakesAnEmptyFileAndRespectsOverwriteAndReadOnly) {
  testing::TempDir dir;
  LocalFileSystem fso;
  std::string file = Base(dir) + "\\AccCtrl.log";

  fso.CreateTextFile(file, true, false);
  EXPECT_TRUE(fso.FileExists(file));
  EXPECT_EQ(Content(dir / "AccCtrl.log"), "");

  dir.Write("AccCtrl.log", "alt");
  EXPECT_EQ(ErrorOf([&] { fso.CreateTextFile(file, false, false); }),
            "58|FileSystemObject.CreateTextFile|File already exists: '" + file + "'");
  EXPECT_EQ(Content(dir / "AccCtrl.log"), "alt") << "not overwritten without bOverwrite";
  fso.CreateTextFile(file, true, false);
  EXPECT_EQ(Content(dir / "AccCtrl.log"), "");

  fso.CreateTextFile(Base(dir) + "\\unicode.txt", false, true);
  EXPECT_EQ(Content(dir / "unicode.txt"), "\xFF\xFE");

  EXPECT_EQ(ErrorOf([&] { fso.CreateTextFile(Base(dir) + "\\fehlt\\a.log", true, false); }),
            "76|FileSystemObject.CreateTextFile|Path not found: '" + Base(dir) +
                "\\fehlt\\a.log' (its folder does not exist)");

  dir.Write("ro.log", "bleibt");
  MakeReadOnly(dir / "ro.log");
  EXPECT_EQ(ErrorOf([&] { fso.CreateTextFile(Base(dir) + "\\ro.log", true, false); }),
            "70|FileSystemObject.CreateTextFile|Permission denied: '" + Base(dir) +
                "\\ro.log' is read-only");
  EXPECT_EQ(Content(dir / "ro.log"), "bleibt");

  fs::create_directory(dir / "ordner");
  EXPECT_EQ(ErrorOf([&] { fso.CreateTextFile(Base(dir) + "\\ordner", true, false); }),
            "70|FileSystemObject.CreateTextFile|Permission denied: '" + Base(dir) +
                "\\ordner' is a folder");
}

TEST(LocalFileSystemTest, DeleteFileRefusesReadOnlyFilesWithoutForceWhateverTheUser) {
  testing::TempDir dir;
  LocalFileSystem fso;
  std::string file = Base(dir) + "\\AccCtrl.log";

  EXPECT_EQ(ErrorOf([&] { fso.DeleteFile(file, false); }),
            "53|FileSystemObject.DeleteFile|File not found: '" + file + "'");

  dir.Write("AccCtrl.log", "");
  MakeReadOnly(dir / "AccCtrl.log");
  EXPECT_EQ(ErrorOf([&] { fso.DeleteFile(file, false); }),
            "70|FileSystemObject.DeleteFile|Permission denied: '" + file + "' is read-only");
  EXPECT_TRUE(fs::exists(dir / "AccCtrl.log"));
  fso.DeleteFile(file, true);
  EXPECT_FALSE(fs::exists(dir / "AccCtrl.log"));

  dir.Write("normal.log", "");
  fso.DeleteFile(Base(dir) + "/normal.log", false);
  EXPECT_FALSE(fs::exists(dir / "normal.log"));

  fs::create_directory(dir / "ordner");
  EXPECT_EQ(ErrorOf([&] { fso.DeleteFile(Base(dir) + "\\ordner", true); }),
            "53|FileSystemObject.DeleteFile|File not found: '" + Base(dir) + "\\ordner'");
  EXPECT_TRUE(fs::is_directory(dir / "ordner"));
}

TEST(LocalFileSystemTest, MixedSlashesAndAnUmlautInAFolderNameReachTheDisk) {
  testing::TempDir dir;
  LocalFileSystem fso;
  const std::string base = Base(dir);
  const std::string buero = base + "/B\u00FCro";
  const std::string file = buero + "\\Shared/\u00DCbersicht.log";

  EXPECT_EQ(ErrorOf([&] { fso.CreateFolder(buero + "\\"); }), "");
  EXPECT_EQ(ErrorOf([&] { fso.CreateFolder(base + "\\B\u00FCro/Shared"); }), "");
  EXPECT_EQ(ErrorOf([&] { fso.CreateTextFile(file, false, true); }), "");
  const fs::path on_disk = dir.Path() / os::PathFromUtf8("B\u00FCro/Shared/\u00DCbersicht.log");
  EXPECT_EQ(Content(on_disk), "\xFF\xFE");
  EXPECT_TRUE(fso.FolderExists(base + "\\B\u00FCro\\Shared\\"));
  EXPECT_TRUE(fso.FileExists(buero + "/Shared\\\u00DCbersicht.log"));
  EXPECT_EQ(ErrorOf([&] { fso.CreateTextFile(file, false, false); }),
            "58|FileSystemObject.CreateTextFile|File already exists: '" + file + "'");
  EXPECT_EQ(ErrorOf([&] { fso.CreateFolder(buero + "/Fehlt\\Shared"); }),
            "76|FileSystemObject.CreateFolder|Path not found: '" + buero +
                "/Fehlt\\Shared' (its parent folder does not exist)");
  EXPECT_EQ(ErrorOf([&] { fso.DeleteFile(file, false); }), "");
  EXPECT_FALSE(fs::exists(on_disk));
}

// What a call answers: "true"/"false", "ok" or the error, a mapped path or "<none>".
struct SystemCase {
  const char* sName;
  std::function<std::string(const std::string& base)> fCall;
  std::string sPosix;    // on Linux and other POSIX systems
  std::string sWindows;  // on Windows
};

std::string Answer(bool b) {
  return b ? "true" : "false";
}

std::string Answer(const std::function<void()>& f) {
  const std::string e = ErrorOf(f);
  return e.empty() ? "ok" : e;
}

std::string Answer(const std::optional<fs::path>& p) {
  return p ? os::Utf8FromPath(*p) : "<none>";
}

// Drive letters and UNC paths exist only on Windows, and only there do names match without regard
// to case; everything else above holds on both systems. `base` is a fresh temporary folder.
TEST(LocalFileSystemTest, DrivePathsCaseAndNotationAsThisSystemHasThem) {
  const std::string kNoDrive = " (drive paths do not exist on this system)";
  LocalFileSystem fso;
  const SystemCase kCases[] = {
      {"DriveRootIsAFolder", [&](auto&) { return Answer(fso.FolderExists("C:\\")); }, "false",
       "true"},
      {"DriveRootWithSlash", [&](auto&) { return Answer(fso.FolderExists("c:/")); }, "false",
       "true"},
      {"MissingFileOnADrive",
       [&](auto&) { return Answer(fso.FileExists("D:\\Daten\\NG\\Shared\\AccCtrl.log")); }, "false",
       "false"},
      {"NoDriveNoFolder", [&](auto&) { return Answer(fso.FolderExists("D:\\Daten\\NG")); }, "false",
       "false"},
      {"FolderOnADrive",
       [&](auto&) { return Answer([&] { fso.CreateFolder("C:\\dbu-fehlt\\NG\\Shared"); }); },
       "76|FileSystemObject.CreateFolder|Path not found: 'C:\\dbu-fehlt\\NG\\Shared'" + kNoDrive,
       "76|FileSystemObject.CreateFolder|Path not found: 'C:\\dbu-fehlt\\NG\\Shared' (its parent "
       "folder does not exist)"},
      {"FileOnADrive",
       [&](auto&) {
         return Answer([&] { fso.CreateTextFile("c:\\dbu-fehlt/x.log", true, false); });
       },
       "76|FileSystemObject.CreateTextFile|Path not found: 'c:\\dbu-fehlt/x.log'" + kNoDrive,
       "76|FileSystemObject.CreateTextFile|Path not found: 'c:\\dbu-fehlt/x.log' (its folder "
       "does not exist)"},
      {"DeleteOnADrive",
       [&](auto&) { return Answer([&] { fso.DeleteFile("c:\\dbu-fehlt\\x.log", false); }); },
       "53|FileSystemObject.DeleteFile|File not found: 'c:\\dbu-fehlt\\x.log'",
       "53|FileSystemObject.DeleteFile|File not found: 'c:\\dbu-fehlt\\x.log'"},
      {"DrivePathMapped", [](auto&) { return Answer(LocalPath("C:\\Daten/NG\\")); }, "<none>",
       "C:\\Daten\\NG"},
      {"DriveRootMapped", [](auto&) { return Answer(LocalPath("C:\\")); }, "<none>", "C:\\"},
      {"UncPathMapped", [](auto&) { return Answer(LocalPath("\\\\srv\\daten\\NG\\")); },
       "//srv/daten/NG", "\\\\srv\\daten\\NG"},
      {"RootMapped", [](auto&) { return Answer(LocalPath("/")); }, "/", "\\"},
      // Windows names are UTF-16: bytes that are no UTF-8 name nothing there.
      {"NotUtf8",
       [&](const std::string& base) {
         const std::string answer = Answer(fso.FileExists(base + "\\B\xFCro.log"));
         return answer + " " + Answer([&] { fso.CreateFolder(base + "\\B\xFCro\\NG"); });
       },
       "false 76|FileSystemObject.CreateFolder|Path not found: 'DIR\\B\xFCro\\NG' (its parent "
       "folder does not exist)",
       "false 76|FileSystemObject.CreateFolder|Path not found: 'DIR\\B\xFCro\\NG' (the path is "
       "not valid UTF-8)"},
      {"FileInOtherCase",
       [&](const std::string& base) {
         fso.CreateTextFile(base + "\\AccCtrl.log", false, false);
         std::string answer = Answer(fso.FileExists(base + "\\ACCCTRL.LOG"));
         answer += " " + Answer([&] { fso.DeleteFile(base + "\\accctrl.log", false); });
         return answer + " " + Answer(fso.FileExists(base + "\\AccCtrl.log"));
       },
       "false 53|FileSystemObject.DeleteFile|File not found: 'DIR\\accctrl.log' true",
       "true ok false"},
      {"RehearsedFolderInOtherCase",
       [](const std::string& base) {
         RehearsalFileSystem rehearsal;
         rehearsal.CreateFolder(base + "\\NG");
         const std::string answer = Answer(rehearsal.FolderExists(base + "/ng/"));
         return answer + " " + Answer([&] { rehearsal.CreateFolder(base + "\\ng\\Shared"); });
       },
       "false 76|FileSystemObject.CreateFolder|Path not found: 'DIR\\ng\\Shared' (its parent "
       "folder does not exist)",
       "true ok"},
  };
  for (const SystemCase& c : kCases) {
    testing::TempDir dir;
    const std::string base = Base(dir);
    std::string answer = c.fCall(base);
    for (size_t at; (at = answer.find(base)) != std::string::npos;) {
      answer.replace(at, base.size(), "DIR");
    }
    EXPECT_EQ(answer, IsWindows() ? c.sWindows : c.sPosix) << c.sName;
  }
}

// Every file and folder below `dir`, relative, with the content of files.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    tree[fs::relative(e.path(), dir).string()] = e.is_directory() ? "<folder>" : Content(e.path());
  }
  return tree;
}

// The same calls on the real file-system object and on a rehearsal, each in its own copy of one
// folder: every answer and every error is the same, the rehearsal's folder stays as it was, and
// the rehearsal reports what the real one did.
TEST(RehearsalFileSystemTest, AnswersAsTheRealOneAndChangesNothing) {
  testing::TempDir real_dir, rehearsal_dir;
  for (const auto* d : {&real_dir, &rehearsal_dir}) {
    d->Write("NG/alt.log", "alt");
    d->Write("NG/schreibgeschuetzt.log", "fest");
    MakeReadOnly(*d / "NG/schreibgeschuetzt.log");
  }
  const auto before = Tree(rehearsal_dir.Path());
  LocalFileSystem real;
  RehearsalFileSystem rehearsal;
  auto run = [](FileSystemObject& fso, const std::string& base) {
    std::vector<std::string> answers;
    auto call = [&](const std::function<void()>& f) {
      std::string e = ErrorOf(f);
      for (size_t at; (at = e.find(base)) != std::string::npos;) e.replace(at, base.size(), "DIR");
      answers.push_back(e.empty() ? "ok" : e);
    };
    auto yes = [&](bool b) { answers.push_back(b ? "true" : "false"); };
    const std::string ng = base + "\\NG";
    call([&] { fso.CreateFolder(ng + "\\Shared\\Systeminfo"); });  // parent missing
    call([&] { fso.CreateFolder(ng + "\\Shared"); });
    yes(fso.FolderExists(ng + "\\Shared"));
    call([&] { fso.CreateFolder(ng + "\\Shared"); });  // exists now
    call([&] { fso.CreateFolder(ng + "\\Shared\\Systeminfo"); });
    call([&] { fso.CreateTextFile(ng + "\\Shared\\Systeminfo\\AccCtrl.log", true, false); });
    yes(fso.FileExists(ng + "\\Shared\\Systeminfo\\AccCtrl.log"));
    call([&] { fso.CreateTextFile(ng + "\\Shared\\Systeminfo\\AccCtrl.log", false, false); });
    call([&] { fso.CreateTextFile(ng + "\\Shared", true, false); });  // a folder
    call([&] { fso.CreateTextFile(ng + "\\Fehlt\\x.log", true, false); });
    call([&] { fso.DeleteFile(ng + "\\Shared\\Systeminfo\\AccCtrl.log", false); });
    yes(fso.FileExists(ng + "\\Shared\\Systeminfo\\AccCtrl.log"));
    call([&] { fso.DeleteFile(ng + "\\alt.log", false); });
    yes(fso.FileExists(ng + "\\alt.log"));
    call([&] { fso.DeleteFile(ng + "\\alt.log", false); });  // gone now
    call([&] { fso.DeleteFile(ng + "\\schreibgeschuetzt.log", false); });
    call([&] { fso.CreateTextFile(ng + "\\schreibgeschuetzt.log", true, false); });
    return answers;
  };
  const std::vector<std::string> real_answers = run(real, Base(real_dir));
  EXPECT_EQ(run(rehearsal, Base(rehearsal_dir)), real_answers);
  EXPECT_EQ(Tree(rehearsal_dir.Path()), before) << "the rehearsal changed nothing on disk";
  EXPECT_NE(Tree(real_dir.Path()), before);
  const fs::path ng = rehearsal_dir / "NG";
  EXPECT_EQ(rehearsal.Changes(),
            (std::vector<std::string>{"create folder " + Native(ng / "Shared"),
                                      "create folder " + Native(ng / "Shared/Systeminfo"),
                                      "create file " + Native(ng / "Shared/Systeminfo/AccCtrl.log"),
                                      "delete file " + Native(ng / "Shared/Systeminfo/AccCtrl.log"),
                                      "delete file " + Native(ng / "alt.log")}));
}

}  // namespace
}  // namespace dbu::platform
