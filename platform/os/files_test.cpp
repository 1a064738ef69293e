/*
 * Tests of the host's file functions against real files in a temporary folder. Tests that need a
 * second process run this same test program again through RunSelf, with a gtest filter that
 * selects the same test and extra "--name=value" arguments; Argument reads those back, so the
 * child takes its own branch at the top of the test and reports through its exit code or its
 * output. The parent then checks what the child found. Identity, replacing and renaming, files
 * held open, access checks, output files, unique folders and FileLock across processes are
 * covered.
 */
#include "platform/os/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/lock.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "testing/temp_dir.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace dbu::os {
namespace {

namespace fs = std::filesystem;
using dbu::testing::ReadFile;
using dbu::testing::TempDir;

// The functions under test take UTF-8 strings, not paths.
std::string Utf8(const fs::path& p) {
  return Utf8FromPath(p);
}

void Write(const fs::path& p, const std::string& content) {
  // Binary, so the content is written byte for byte; the temporary stream is closed by the end of
  // the statement, so the file is complete before the next line reads it.
  std::ofstream(p, std::ios::binary) << content;
}

// This test program run again as a child with `args`, its output into `out`; the child's exit
// code.
int RunSelf(const std::string& args, const fs::path& out) {
  // The program is made absolute so the shell need not find it on its search path; make_preferred
  // gives backslashes on Windows.
  const fs::path self = fs::absolute(::testing::internal::GetArgvs()[0]).make_preferred();
  // Both paths are quoted so that spaces in them survive the shell.
  std::string command = "\"" + self.string() + "\" " + args + " > \"" +
                        fs::path(out).make_preferred().string() + "\"";
#ifdef _WIN32
  command = "\"" + command + "\"";  // cmd /c takes the outer quotes away
  return std::system(command.c_str());
#else
  // On POSIX, std::system returns a wait status; a child killed by a signal yields -1.
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// The value of "--name=value" on this program's command line, "" without it.
std::string Argument(const std::string& name) {
  for (const std::string& a : ::testing::internal::GetArgvs()) {
    // The value starts after "--", the name and "=", that is name.size() + 3 characters in: for
    // "--lock-child=/x" it starts at 13. The shell has already removed the quotes RunSelf put
    // around it.
    if (a.starts_with("--" + name + "=")) return a.substr(name.size() + 3);
  }
  return "";
}

TEST(FileIdentityTest, NamesOfOneFileHaveOneIdentityAndOtherFilesAnother) {
  const TempDir dir;
  Write(dir / "a.db", "a");
  Write(dir / "b.db", "b");
  const auto a = IdentityOf(Utf8(dir / "a.db"));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(IdentityOf(Utf8(dir / "a.db")), a);
  // A "." in the path names the same file.
  EXPECT_EQ(IdentityOf(Utf8(dir / "." / "a.db")), a);
  EXPECT_NE(IdentityOf(Utf8(dir / "b.db")), a);
  EXPECT_EQ(IdentityOf(Utf8(dir / "missing.db")), std::nullopt);

  // A hard link is the same file under another name.
  ASSERT_EQ(HardLink(Utf8(dir / "a.db"), Utf8(dir / "second.db")), std::error_code());
  EXPECT_EQ(IdentityOf(Utf8(dir / "second.db")), a);
  // A taken name refuses the link rather than being replaced.
  EXPECT_EQ(HardLink(Utf8(dir / "b.db"), Utf8(dir / "second.db")), std::errc::file_exists);

  // A symbolic link is followed to its file.
  std::error_code ec;
  fs::create_symlink(dir / "a.db", dir / "link.db", ec);
  // Symbolic links can be refused on some hosts, which skips the rest of the test rather than
  // failing it.
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  EXPECT_EQ(IdentityOf(Utf8(dir / "link.db")), a);
}

TEST(FileIdentityTest, StandardOutputRedirectedIntoAFileIsThatFile) {
  // Only the child is given this argument, so the parent goes on past this branch.
  if (!Argument("identity-child").empty()) {
    // The child: says whether its standard output is the file it was given.
    const auto out = IdentityOf(StandardStream::kOutput);
    std::cout << (out && out == IdentityOf(Argument("identity-child")) ? "same" : "other")
              << std::flush;
    // _Exit ends the child at once, without the rest of the test run. Exit code 9 would show an
    // identity matching an unrelated file, which "same" alone would not catch.
    std::_Exit(out == IdentityOf(Argument("other-file")) ? 9 : 0);
  }
  const TempDir dir;
  Write(dir / "other.txt", "x");
  const fs::path out = dir / "out.txt";
  const std::string args = "--gtest_filter=FileIdentityTest.StandardOutput* --identity-child=\"" +
                           Utf8(out) + "\" --other-file=\"" + Utf8(dir / "other.txt") + "\"";
  EXPECT_EQ(RunSelf(args, out), 0);
  // Its test framework writes there first.
  EXPECT_THAT(ReadFile(out), ::testing::EndsWith("\nsame"));
}

TEST(FileReplaceTest, ReplacingPutsTheWholeNewFileInPlaceAndRenamingNewRefusesAnExistingOne) {
  const TempDir dir;
  // One mebibyte, so that a partly moved file would show.
  const std::string big(1 << 20, 'n');
  Write(dir / "target", "old content");
  Write(dir / "new", big);
  // The new content is flushed before the rename, and the folder after it: the rename is only made
  // lasting once the data behind it is on disk.
  ASSERT_EQ(SyncFile(Utf8(dir / "new")), std::error_code());
  ASSERT_EQ(MoveOver(Utf8(dir / "new"), Utf8(dir / "target")), std::error_code());
  SyncFolder(Utf8(dir.Path()));
  EXPECT_EQ(ReadFile(dir / "target"), big);
  EXPECT_FALSE(fs::exists(dir / "new"));

  Write(dir / "another", "another");
  // A refused RenameNew must leave both files exactly as they were.
  EXPECT_EQ(RenameNew(Utf8(dir / "another"), Utf8(dir / "target")), std::errc::file_exists);
  EXPECT_EQ(ReadFile(dir / "target"), big);
  EXPECT_EQ(ReadFile(dir / "another"), "another");
  EXPECT_EQ(RenameNew(Utf8(dir / "another"), Utf8(dir / "fresh")), std::error_code());
  EXPECT_EQ(ReadFile(dir / "fresh"), "another");

  // A missing source reads as the portable condition on both systems; the Windows side maps its
  // own codes to it.
  EXPECT_EQ(MoveOver(Utf8(dir / "gone"), Utf8(dir / "target")),
            std::errc::no_such_file_or_directory);
  EXPECT_EQ(SyncFile(Utf8(dir / "gone")), std::errc::no_such_file_or_directory);
  EXPECT_EQ(Reason(SyncFile(Utf8(dir / "gone"))), "No such file or directory");
  EXPECT_EQ(RemoveFile(Utf8(dir / "fresh")), std::error_code());
  // The name is gone after the first removal, so the second one fails.
  EXPECT_EQ(RemoveFile(Utf8(dir / "fresh")), std::errc::no_such_file_or_directory);
}

// OpenFilesMayBeReplaced says what the system does to a file held open (a C runtime stream holds
// it as SQLite does, without sharing its deletion): a rename over it and its removal both succeed,
// or both are refused and the file stays as it was.
TEST(FileReplaceTest, AFileHeldOpenIsReplacedAndRemovedOrNeitherAsTheSystemSays) {
  const TempDir dir;
  Write(dir / "held", "held");
  Write(dir / "new", "new");
  Write(dir / "removed", "removed");
  std::ifstream held(dir / "held", std::ios::binary);
  std::ifstream removed(dir / "removed", std::ios::binary);
  ASSERT_TRUE(held.is_open() && removed.is_open());
  // Whichever way the system answers, the rename and the removal must both agree with it.
  const bool may = OpenFilesMayBeReplaced();
  EXPECT_EQ(MoveOver(Utf8(dir / "new"), Utf8(dir / "held")) == std::error_code(), may);
  EXPECT_EQ(RemoveFile(Utf8(dir / "removed")) == std::error_code(), may);
  held.close();
  removed.close();
  // The streams are closed first, so on either system the reads see the final state.
  EXPECT_EQ(ReadFile(dir / "held"), may ? "new" : "held");
  EXPECT_EQ(fs::exists(dir / "removed"), !may);
}

TEST(FileAccessTest, AnExistingFileAndFolderAreUsableAndMissingOnesSayWhy) {
  const TempDir dir;
  Write(dir / "f", "x");
  EXPECT_EQ(CheckReadWrite(Utf8(dir / "f")), std::error_code());
  EXPECT_EQ(CheckWritable(Utf8(dir / "f")), std::error_code());
  EXPECT_EQ(ReadFile(dir / "f"), "x");
  EXPECT_EQ(CheckCreateIn(Utf8(dir.Path())), std::error_code());
  // A missing file and a missing folder both read as no_such_file_or_directory.
  EXPECT_EQ(CheckReadWrite(Utf8(dir / "missing")), std::errc::no_such_file_or_directory);
  EXPECT_EQ(CheckCreateIn(Utf8(dir / "missing")), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(OthersMayAccess(Utf8(dir / "missing")));
  const auto most = LongestName(Utf8(dir.Path()));
  ASSERT_TRUE(most.has_value());
  // This assumes the temporary folder's file system takes names of at least 255 units.
  EXPECT_GE(*most, 255u);
  // ASCII letters are one byte and one UTF-16 unit each, so the size is 3 on both systems.
  EXPECT_EQ(NameSize("abc"), 3u);
}

TEST(FileWriteTest, AnOutputFileHoldsWhatWasWrittenAndUniqueFoldersAreNew) {
  const TempDir dir;
  // Longer than what is written next, so a missing truncation would leave a tail behind.
  Write(dir / "out", "previous content that is longer");
  std::error_code ec;
  auto file = OutputFile::Create(Utf8(dir / "out"), ec);
  ASSERT_TRUE(file) << ec.message();
  EXPECT_EQ(file->Write("GO\n", 3), std::error_code());
  EXPECT_EQ(file->Write("SELECT 1\n", 9), std::error_code());
  EXPECT_EQ(file->Close(), std::error_code());
  EXPECT_EQ(ReadFile(dir / "out"), "GO\nSELECT 1\n");
  // A missing parent folder makes Create fail with a null result and the error set.
  EXPECT_FALSE(OutputFile::Create(Utf8(dir / "no" / "out"), ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);

  // The same pattern twice must give two different new folders.
  const std::string a = MakeUniqueFolder(Utf8(dir / "copy-XXXXXX"), ec);
  ASSERT_FALSE(a.empty()) << ec.message();
  const std::string b = MakeUniqueFolder(Utf8(dir / "copy-XXXXXX"), ec);
  ASSERT_FALSE(b.empty()) << ec.message();
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::is_directory(PathFromUtf8(a)));
  EXPECT_TRUE(fs::is_directory(PathFromUtf8(b)));
  EXPECT_TRUE(MakeUniqueFolder(Utf8(dir / "no" / "copy-XXXXXX"), ec).empty());
  EXPECT_TRUE(ec);

  // The running process never counts as ended.
  EXPECT_FALSE(ProcessEnded(ThisProcessId()));
}

TEST(FileLockTest, ASecondHolderIsRefusedUntilTheFirstLetsGoOrDies) {
  // The child exits with 3 when refused, 4 when it got the lock, and 5 on an error.
  if (const std::string path = Argument("lock-child"); !path.empty()) {
    // The child: 3 when refused; 4 when it took the lock, ending while it holds it.
    std::error_code ec;
    auto lock = FileLock::TryExclusive(path, ec);
    if (ec) std::_Exit(5);
    std::_Exit(lock ? 4 : 3);
  }
  const TempDir dir;
  Write(dir / "praxis.db", "content");
  const std::string db = Utf8(dir / "praxis.db");
  const std::string child = "--gtest_filter=FileLockTest.* --lock-child=\"" + db + "\"";
  std::error_code ec;
  {
    auto first = FileLock::TryExclusive(db, ec);
    ASSERT_TRUE(first) << ec.message();
    // The lock is refused even to the process that holds it, and the refusal is not an error.
    auto second = FileLock::TryExclusive(db, ec);
    EXPECT_FALSE(second);
    EXPECT_FALSE(ec);
    // The locked file is read and written as ever.
    EXPECT_EQ(ReadFile(dir / "praxis.db"), "content");
    Write(dir / "praxis.db", "changed");
    EXPECT_EQ(ReadFile(dir / "praxis.db"), "changed");
    // Another process is refused the lock as well.
    EXPECT_EQ(RunSelf(child, dir / "child.out"), 3);
    // The holder replaces the file it locked (a restore, a create over it).
    Write(dir / "new.db", "new");
    // The holder may still replace the locked file by a rename.
    EXPECT_EQ(MoveOver(Utf8(dir / "new.db"), db), std::error_code());
    EXPECT_EQ(ReadFile(dir / "praxis.db"), "new");
  }
  // The scope has ended, so the first lock is released.
  auto again = FileLock::TryExclusive(db, ec);
  EXPECT_TRUE(again);
  // Released before the child runs, so that the child can take the lock.
  again.reset();
  EXPECT_EQ(RunSelf(child, dir / "child.out"), 4);
  // The child ended while holding the lock, and its death freed it.
  auto after_death = FileLock::TryExclusive(db, ec);
  EXPECT_TRUE(after_death);

  // A missing file gives a null lock together with an error.
  EXPECT_FALSE(FileLock::TryExclusive(Utf8(dir / "missing.db"), ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace dbu::os
