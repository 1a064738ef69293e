#include "platform/os/library.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <fstream>

#include "testing/temp_dir.h"

namespace dbu::os {
namespace {

// A library every process of the system has at hand, and one of its functions.
#ifdef _WIN32
constexpr const char* kSystemLibrary = "kernel32.dll";
constexpr const char* kSystemFunction = "GetTickCount";

// The system's own words for an error, in the language of its installation, as the user sees
// them elsewhere ("%1" stands for the file).
std::string SystemText(DWORD code) {
  wchar_t text[512] = {};
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, 512, nullptr);
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) --n;
  std::string utf8(4 * n, '\0');
  utf8.resize(
      static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), utf8.data(),
                                              static_cast<int>(utf8.size()), nullptr, nullptr)));
  const size_t at = utf8.find("%1");
  return at == std::string::npos ? utf8 : utf8.replace(at, 2, "{}");
}
const std::string kMissingText = SystemText(ERROR_MOD_NOT_FOUND);
const std::string kNoModuleText = SystemText(ERROR_BAD_EXE_FORMAT);
#else
constexpr const char* kSystemLibrary = "libm.so.6";
constexpr const char* kSystemFunction = "cos";
constexpr const char* kMissingText =
    "{}: cannot open shared object file: No such file or directory";
constexpr const char* kNoModuleText = "{}: invalid ELF header";
#endif

std::string Fill(std::string pattern, const std::string& path) {
  const size_t at = pattern.find("{}");
  return at == std::string::npos ? pattern : pattern.replace(at, 2, path);
}

TEST(LibraryTest, WhatCannotBeLoadedIsToldInTheSystemsWords) {
  const testing::TempDir dir;
  const std::string missing = dir.Str() + "/libMissing.so";
  const std::string text = dir.Str() + "/notes.txt";
  // Longer than any module's header, so that the header itself is found wrong.
  std::ofstream(text) << std::string(40, 'x') + "\nnot a module, only a page of text\n" +
                             std::string(400, 'y') + "\n";
  struct Case {
    std::string path, error;
  } cases[] = {{missing, Fill(kMissingText, missing)}, {text, Fill(kNoModuleText, text)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    Library library = Library::Load(c.path, error);
    EXPECT_FALSE(library);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(library.Symbol(kSystemFunction), nullptr);
  }
}

TEST(LibraryTest, ALoadedLibraryAnswersForItsFunctionsAndIsAmongTheLoadedOnes) {
  std::string error;
  Library library = Library::Load(kSystemLibrary, error);
  ASSERT_TRUE(library) << error;
  EXPECT_EQ(error, "");
  void* function = library.Symbol(kSystemFunction);
  EXPECT_NE(function, nullptr);
  EXPECT_EQ(library.Symbol("NoSuchFunctionAnywhere"), nullptr);

  const std::vector<std::string> loaded = LoadedLibraries();
  const auto it = std::find_if(loaded.begin(), loaded.end(), [](const std::string& path) {
    const std::string name = kSystemLibrary;
    std::string tail = path.substr(path.size() >= name.size() ? path.size() - name.size() : 0);
    std::transform(tail.begin(), tail.end(), tail.begin(), ::tolower);
    return tail == name;
  });
  ASSERT_NE(it, loaded.end());
  EXPECT_EQ(LoadedSymbol(*it, kSystemFunction), function);
  EXPECT_EQ(LoadedSymbol(*it, "NoSuchFunctionAnywhere"), nullptr);

  // Moved, the library stays loaded once; an emptied one answers for nothing.
  Library moved = std::move(library);
  EXPECT_EQ(moved.Symbol(kSystemFunction), function);
  EXPECT_FALSE(library);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
}

TEST(LibraryTest, ALibraryNotLoadedHasNoLoadedSymbols) {
  const testing::TempDir dir;
  EXPECT_EQ(LoadedSymbol(dir.Str() + "/libNeverLoaded.so", kSystemFunction), nullptr);
}

}  // namespace
}  // namespace dbu::os
