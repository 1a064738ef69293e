/*
 * Writes a file under a non-ASCII UTF-8 name and finds it again by listing its folder, so the name
 * survives both conversions unchanged.
 */
#include "platform/os/paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace dbu::os {
namespace {

TEST(PathsTest, AUtf8NameReachesTheFileSystemAndComesBackTheSame) {
  const testing::TempDir dir;
  const std::string name = "Kanzlei Müller & Söhne – ß.db";
  const std::filesystem::path p = PathFromUtf8(dir.Str() + "/" + name);
  std::ofstream(p) << "x";
  bool found = false;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    if (Utf8FromPath(e.path().filename()) == name) found = true;
  }
  EXPECT_TRUE(found);
  // A bare name round-trips without the disk.
  EXPECT_EQ(Utf8FromPath(PathFromUtf8(name)), name);
}

}  // namespace
}  // namespace dbu::os
