#include <gtest/gtest.h>

#include <random>

#include "common/byte_search.h"
#include "tests/fixtures/ips/ips_writer.h"
#include "tests/fixtures/ips/test_files.h"

namespace {

using ipsfix::Bytes;

// Every position compared byte by byte.
std::vector<size_t> EveryMatch(const Bytes& haystack, const Bytes& needle) {
  std::vector<size_t> hits;
  if (needle.empty()) return hits;
  for (size_t at = 0; at + needle.size() <= haystack.size(); ++at)
    if (std::equal(needle.begin(), needle.end(), haystack.begin() + at)) hits.push_back(at);
  return hits;
}

// Small alphabets make overlapping and near matches common; 0xFF and 0x00 are
// in every one, the bytes a skip table indexed by a signed char gets wrong.
TEST(FindAll, EqualsAByteByByteScanOverRandomSpans) {
  for (const uint32_t seed : ipsfix::Seeds(20270103u, 4000)) {
    SCOPED_TRACE("PATCHER_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    const uint8_t alphabet[] = {0x00, 0xFF, 0x50, 0x80, 0x7F, 0x01};
    const size_t letters = 2 + random() % 5;
    auto pick = [&] { return alphabet[random() % letters]; };
    Bytes needle(random() % 10), haystack(random() % 200);
    for (auto& b : needle) b = pick();
    for (auto& b : haystack) b = pick();
    ASSERT_EQ(bytes::FindAll(haystack, needle), EveryMatch(haystack, needle));
  }
}

TEST(Searcher, FindsFromAGivenPositionAndReportsNone) {
  const Bytes haystack = {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF};
  const Bytes needle = {0xFF, 0xFF};
  const bytes::Searcher searcher(needle);
  EXPECT_EQ(searcher.Find(haystack), 0u);
  EXPECT_EQ(searcher.Find(haystack, 2), 4u);
  EXPECT_EQ(searcher.Find(haystack, 5), bytes::Searcher::kNone);
  EXPECT_EQ(searcher.Find(haystack, 100), bytes::Searcher::kNone);
  EXPECT_EQ(bytes::Searcher(Bytes{}).Find(haystack), bytes::Searcher::kNone);
}

}  // namespace
