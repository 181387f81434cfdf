// The memory source's exact bounds and the arena heap.
#include <gtest/gtest.h>

#include <cstring>

#include "music/core/heap.h"
#include "music/core/source.h"

namespace music {
namespace {

TEST(MemorySourceTest, ShortReadCopiesWhatIsThereAndAdvancesByTheFullCount) {
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  MemorySource source(data, 5);
  uint8_t out[8];
  std::memset(out, 0xEE, sizeof out);
  source.Seek(3, SeekOrigin::Start);
  // Two bytes remain from position 3, so out[0] and out[1] become 4 and 5, but the position moves
  // by the eight asked for: 3 + 8 = 11, past the length of 5.
  source.Read(out, 8);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 5);
  for (int i = 2; i < 8; ++i) EXPECT_EQ(out[i], 0xEE) << "byte " << i << " must keep its content";
  EXPECT_EQ(source.Position(), 11u);
  // At or past the end nothing is delivered and the position stays.
  source.Read(out, 4);
  EXPECT_EQ(source.Position(), 11u);
  EXPECT_EQ(out[0], 4);
}

TEST(MemorySourceTest, SeeksBeyondTheLengthAreIgnored) {
  const uint8_t data[10] = {};
  struct Case {
    int32_t first, offset;
    SeekOrigin origin;
    uint32_t expected;
  } cases[] = {
      {0, 10, SeekOrigin::Start, 10},  // the length itself is allowed
      {0, 11, SeekOrigin::Start, 0},   // beyond: ignored
      {4, 3, SeekOrigin::Current, 7},  {4, -4, SeekOrigin::Current, 0},
      {4, -5, SeekOrigin::Current, 4},  // before the start: ignored
      {4, 7, SeekOrigin::Current, 4},  {0, -1, SeekOrigin::Start, 0},
  };
  for (const Case& c : cases) {
    MemorySource source(data, 10);
    // This first seek is in range in each case, so the second one starts from a known position.
    // From 4, -5 would give -1 and 7 would give 11, beyond 10; both leave the position at 4.
    source.Seek(c.first, SeekOrigin::Start);
    source.Seek(c.offset, c.origin);
    EXPECT_EQ(source.Position(), c.expected) << "from " << c.first << " by " << c.offset;
  }
}

TEST(MemorySourceTest, ZeroAndNegativeCountsDeliverNothing) {
  const uint8_t data[4] = {9, 9, 9, 9};
  MemorySource source(data, 4);
  uint8_t out = 0;
  source.Read(&out, 0);
  // The data is all nines, so a single byte delivered for either count would change out from 0.
  source.Read(&out, -3);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(source.Position(), 0u);
}

TEST(ArenaHeapTest, AllocationsAreZeroFilledAndTheLimitRefuses) {
  ArenaHeap heap;
  EXPECT_EQ(heap.Alloc(16), nullptr) << "no heap yet";
  ASSERT_TRUE(heap.Create());
  EXPECT_NE(heap.Alloc(0), nullptr) << "size 0 is a valid allocation";
  auto* p = static_cast<uint8_t*>(heap.Alloc(1000));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0) << "byte " << i;
  // Used() already includes the earlier allocations, so exactly 100 bytes are left: a request that
  // just reaches the limit succeeds, and one more byte is refused.
  heap.SetLimit(heap.Used() + 100);
  EXPECT_NE(heap.Alloc(100), nullptr);
  EXPECT_EQ(heap.Alloc(1), nullptr);
  heap.Destroy();
  // Destroying a heap that is already gone must do nothing.
  heap.Destroy();
  EXPECT_FALSE(heap.Exists());
}

}  // namespace
}  // namespace music
