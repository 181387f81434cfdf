// A reading that needs only the start of a file: a chunk at a time, asked
// after each, stopped where enough says, with ReadWholeFile's messages.
#include <gtest/gtest.h>

#include <vector>

#include "tests/fixtures/ips/ips_writer.h"
#include "tests/fixtures/ips/test_files.h"
#include "tools/common/files.h"

namespace {

using tools::Bytes;
using tools::kReadChunk;

TEST(ReadFileUntil, ReadsAChunkAtATimeAndStopsWhereEnoughSays) {
  ipsfix::TempDir dir;
  const Bytes file = ipsfix::ProgramImage(3 * kReadChunk + 100);  // noise: every chunk differs
  ipsfix::WriteFileBytes(dir.File("f"), file);
  const struct {
    const char* what;
    size_t stopAt;  // the chunk after which enough holds; SIZE_MAX: never
    size_t read;    // bytes read by then
  } cases[] = {
      {"never enough", SIZE_MAX, file.size()},
      {"the first chunk", 0, kReadChunk},
      {"the third chunk", 2 * kReadChunk, 3 * kReadChunk},
      {"the last, shorter chunk", 3 * kReadChunk, file.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<size_t> asked;
    Bytes got;
    std::string error;
    const auto enough = [&](bytes::ByteSpan soFar, size_t chunkAt) {
      EXPECT_TRUE(std::equal(soFar.begin(), soFar.end(), file.begin()));
      EXPECT_EQ(soFar.size(), std::min(chunkAt + kReadChunk, file.size()));
      asked.push_back(chunkAt);
      return chunkAt == c.stopAt;
    };
    ASSERT_TRUE(tools::ReadFileUntil(dir.File("f"), got, enough, error)) << error;
    EXPECT_EQ(got, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.read)));
    EXPECT_EQ(asked.size(), (c.read + kReadChunk - 1) / kReadChunk);
  }
}

TEST(ReadFileUntil, FailsAsReadWholeFileDoes) {
  ipsfix::TempDir dir;
  for (const std::string& path : {dir.File("none"), dir.Path()}) {
    SCOPED_TRACE(path);
    Bytes got;
    std::string until, whole;
    EXPECT_FALSE(tools::ReadFileUntil(
        path, got, [](bytes::ByteSpan, size_t) { return true; }, until));
    EXPECT_FALSE(tools::ReadWholeFile(path, got, whole));
    EXPECT_EQ(until, whole);
    EXPECT_EQ(until.rfind("cannot read " + path + ": ", 0), 0u) << until;
  }
}

}  // namespace
