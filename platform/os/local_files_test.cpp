/*
 * Checks the local-file rules against expectations written for both systems, picking the column by
 * ThisSystem, so one table serves POSIX and Windows builds alike. Component paths go through
 * NativePath and are compared as UTF-8, and SameFileKey is checked for equality across separators
 * and case. Read-only is set, cleared and then overcome by RemoveFile on one file in a temporary
 * directory, each step relying on the state the one before left. Error codes are sorted into
 * refusals last.
 */
#include "platform/os/local_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <system_error>

#include "platform/os/paths.h"
#include "testing/temp_dir.h"

namespace dbu::os {
namespace {
namespace fs = std::filesystem;

bool IsWindows() {
  return ThisSystem() == System::kWindows;
}

std::string Mapped(std::string_view component_path) {
  std::string why_not;
  const std::optional<fs::path> p = NativePath(component_path, &why_not);
  return p ? Utf8FromPath(*p) : "<none: " + why_not + ">";
}

struct PathCase {
  const char* sComponent;
  const char* sPosix;
  const char* sWindows;
};

TEST(LocalFilesTest, ComponentPathsBecomePathsOfThisSystem) {
  // The last case is a byte that is not UTF-8: POSIX passes it through unchanged, Windows refuses
  // it.
  static const PathCase kCases[] = {
      {"", "", ""},
      {"/", "/", "\\"},
      {"/srv/ng/", "/srv/ng", "\\srv\\ng"},
      {"Daten\\NG", "Daten/NG", "Daten\\NG"},
      {"Daten/NG\\\\", "Daten/NG", "Daten\\NG"},
      {"C:\\", "<none: drive paths do not exist on this system>", "C:\\"},
      {"c:/Daten\\NG/", "<none: drive paths do not exist on this system>", "c:\\Daten\\NG"},
      {"D:", "<none: drive paths do not exist on this system>", "D:"},
      {"\\\\srv\\daten\\NG\\", "//srv/daten/NG", "\\\\srv\\daten\\NG"},
      {"//srv/daten", "//srv/daten", "\\\\srv\\daten"},
      {"/B\u00FCro\\\u00DCbersicht.log", "/B\u00FCro/\u00DCbersicht.log",
       "\\B\u00FCro\\\u00DCbersicht.log"},
      {"/B\xFCro", "/B\xFCro", "<none: the path is not valid UTF-8>"},
  };
  for (const PathCase& c : kCases) {
    EXPECT_EQ(Mapped(c.sComponent), IsWindows() ? c.sWindows : c.sPosix) << c.sComponent;
  }
}

TEST(LocalFilesTest, SameFileKeyIgnoresTheSeparatorAndOnWindowsTheCase) {
  const auto key = [](std::string_view component_path) {
    return SameFileKey(NativePath(component_path).value());
  };
  const fs::path a = key("\\\\srv\\Daten\\B\u00FCro\\NG");
  // The paths differ only in case and a trailing separator, so the keys match on Windows only;
  // POSIX keeps the case.
  EXPECT_EQ(a == key("//SRV/daten/B\u00DCRO/ng/"), IsWindows());
  EXPECT_EQ(a, key("\\\\srv/Daten\\B\u00FCro/NG"));
  EXPECT_EQ(a, key("\\\\srv\\Daten\\B\u00FCro\\NG\\"));
  // Writing "ue" for "ü" names another file on both systems.
  EXPECT_NE(a, key("\\\\srv\\Daten\\Buero\\NG"));
  EXPECT_NE(a, key("\\\\srv\\Daten\\B\u00FCro"));
}

TEST(LocalFilesTest, ReadOnlyIsSetClearedAndDoesNotStopRemoveFile) {
  testing::TempDir dir;
  const fs::path file = dir.Path() / PathFromUtf8("sch\u00FCtzt.log");
  std::ofstream(file) << "x";
  EXPECT_FALSE(IsReadOnly(file));
  std::error_code ec;
  SetReadOnly(file, true, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_TRUE(IsReadOnly(file));
  if (!IsWindows()) {
    EXPECT_EQ(fs::status(file).permissions() &
                  (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
              fs::perms::none);
  }
  SetReadOnly(file, false, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_FALSE(IsReadOnly(file));

  // Made read-only again, so that RemoveFile is shown to delete a read-only file.
  SetReadOnly(file, true, ec);
  EXPECT_TRUE(RemoveFile(file, ec)) << ec.message();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(RemoveFile(file, ec)) << "gone already";
  // A second removal is reported differently: on Windows GetFileAttributesW fails with a not-found
  // code, while on POSIX std::filesystem::remove returns false with no error.
  if (IsWindows()) {
    EXPECT_EQ(RefusalOf(ec), Refusal::kNotFound) << ec.message();
  } else {
    EXPECT_FALSE(ec) << ec.message();
  }
  EXPECT_FALSE(IsReadOnly(file)) << "a missing file is not read-only";
  SetReadOnly(file, true, ec);
  EXPECT_TRUE(ec) << "a missing file cannot be made read-only";
}

struct RefusalCase {
  std::error_code ec;
  Refusal posix;
  Refusal windows;
};

// The system's own codes: on Windows 2, 3, 5, 32 are ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED and ERROR_SHARING_VIOLATION; on POSIX ENOENT, ESRCH, EIO and EPIPE.
TEST(LocalFilesTest, RefusalsAreSortedByThisSystemsCodes) {
  // On POSIX, system code 2 compares equal to no_such_file_or_directory and so is kNotFound there
  // too, but 3, 5 and 32 are sorted only on Windows, through SystemRefusalOf.
  const RefusalCase kCases[] = {
      {std::make_error_code(std::errc::permission_denied), Refusal::kDenied, Refusal::kDenied},
      {std::make_error_code(std::errc::read_only_file_system), Refusal::kDenied, Refusal::kDenied},
      {std::make_error_code(std::errc::no_such_file_or_directory), Refusal::kNotFound,
       Refusal::kNotFound},
      {std::make_error_code(std::errc::not_a_directory), Refusal::kNotFound, Refusal::kNotFound},
      {std::make_error_code(std::errc::no_space_on_device), Refusal::kOther, Refusal::kOther},
      {std::error_code(2, std::system_category()), Refusal::kNotFound, Refusal::kNotFound},
      {std::error_code(3, std::system_category()), Refusal::kOther, Refusal::kNotFound},
      {std::error_code(5, std::system_category()), Refusal::kOther, Refusal::kDenied},
      {std::error_code(32, std::system_category()), Refusal::kOther, Refusal::kDenied},
  };
  for (const RefusalCase& c : kCases) {
    EXPECT_EQ(RefusalOf(c.ec), IsWindows() ? c.windows : c.posix)
        << c.ec.category().name() << " " << c.ec.value();
  }
}

}  // namespace
}  // namespace dbu::os
