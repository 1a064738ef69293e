#include "platform/os/arguments.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/files.h"

namespace dbu::os {
namespace {

TEST(ArgumentsTest, AVariableComesBackAsTheUtf8ItWasSetTo) {
  struct Case {
    const char* name;
    std::string value;
  } cases[] = {
      {"DBU_ARGUMENTS_TEST_PLAIN", "praxis.db"},
      {"DBU_ARGUMENTS_TEST_UMLAUT", "C:\\Büro Müller\\Kanzlei Ärzte.db"},
      {"DBU_ARGUMENTS_TEST_BEYOND", "Łódź – 東京 ✓"},  // outside every ANSI code page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Variable(c.name), "");
    SetVariable(c.name, c.value);
    EXPECT_EQ(Variable(c.name), c.value);
  }
}

}  // namespace
}  // namespace dbu::os
