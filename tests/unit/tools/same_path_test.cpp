// The check that keeps an output off its inputs: the file's identity for
// files that are there, the names for an output not made yet.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fixtures/ips/test_files.h"
#include "tools/common/files.h"

namespace {

TEST(SamePath, TellsTheSameFileByIdentityAndANewOutputByName) {
  ipsfix::TempDir dir;
  ipsfix::WriteFileBytes(dir.File("a"), {1});
  ipsfix::WriteFileBytes(dir.File("b"), {1});
  std::filesystem::create_directory(dir.File("sub"));
  std::error_code linked;
  std::filesystem::create_hard_link(dir.File("a"), dir.File("link"), linked);
  const struct {
    std::string x, y;
    bool same;
  } cases[] = {
      {dir.File("a"), dir.File("a"), true},
      {dir.File("a"), dir.File("sub") + "/../a", true},
      {dir.File("a"), dir.File("b"), false},  // equal bytes, another file
      {dir.File("new"), dir.File("sub") + "/../new", true},
      {dir.File("new"), dir.File("other"), false},
      {dir.File("a"), dir.File("new"), false},
      {"-", "-", false},  // standard streams are no files
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x + " / " + c.y);
    EXPECT_EQ(tools::SamePath(c.x, c.y), c.same);
  }
  if (!linked) {
    EXPECT_TRUE(tools::SamePath(dir.File("a"), dir.File("link")));
  }
}

}  // namespace
