#include "platform/os/terminal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "testing/temp_dir.h"

namespace dbu::os {
namespace {

// A file and a descriptor that is not open are no terminal: the live view writes plain lines
// there, whatever the system.
TEST(TerminalTest, AFileOrAClosedDescriptorIsNoTerminal) {
  const testing::TempDir dir;
  std::FILE* file = std::fopen((dir.Str() + "/out.txt").c_str(), "w");
  ASSERT_NE(file, nullptr);
  for (int fd : {fileno(file), 97, -1}) {
    SCOPED_TRACE(fd);
    EXPECT_FALSE(IsTerminal(fd));
    EXPECT_EQ(TerminalColumns(fd), 0);
    EXPECT_FALSE(EnableEscapeSequences(fd));
  }
  std::fclose(file);
  UseUtf8Output();  // without a console, nothing to do and nothing goes wrong
}

}  // namespace
}  // namespace dbu::os
