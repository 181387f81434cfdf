// MusicStart, MusicStop and the worker against the stand-in device, whose play
// position the tests advance by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "music/core/source.h"
#include "music/device/player.h"
#include "tests/fixtures/device/stand_in_device.h"
#include "tests/fixtures/xm/test_songs.h"

namespace {

using music::PlayerState;
using playertest::kBlockSamples;
using playertest::ReferenceBlocks;
using playertest::TestSong;

template <class Done>
bool WaitFor(Done done, int milliseconds = 5000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

const void* Start(PlayerState& p, const std::vector<uint8_t>& bytes, uint32_t flags = music::FromMemory) {
  return music::MusicStart(p, bytes.data(), bytes.size(), flags);
}

bool Idle(PlayerState& p) { return p.worker.load() == 0 && !p.out.IsOpen() && !p.heap.Exists(); }

// Ring block `slot` against block `block` of the reference.
::testing::AssertionResult RingHolds(const PlayerState& p, uint32_t slot, const std::vector<int16_t>& ref,
                                     uint32_t block) {
  if ((block + 1) * kBlockSamples > ref.size()) return ::testing::AssertionFailure() << "no reference block " << block;
  for (uint32_t i = 0; i < kBlockSamples; ++i) {
    if (p.ring.blocks[slot * kBlockSamples + i] != ref[block * kBlockSamples + i])
      return ::testing::AssertionFailure() << "block " << block << " (ring slot " << slot << ") differs at frame "
                                           << i / 2 << (i % 2 ? " right" : " left");
  }
  return ::testing::AssertionSuccess();
}

// Lets the device enter block `block` and waits until the worker has caught up.
bool PlayInto(PlayerState& p, uint32_t block) {
  music::StandIn(p.out).playedBytes.store(block * music::kBlockBytes);
  return WaitFor([&] { return p.ring.blockIndex.load() == block % 16 || p.worker.load() == 0; });
}

class PlayerTest : public ::testing::Test {
 protected:
  void TearDown() override { music::MusicStop(*player); }
  std::unique_ptr<PlayerState> player = std::make_unique<PlayerState>();
  PlayerState& p = *player;
};

TEST_F(PlayerTest, StartPreFillsTheRingAndWritesIt) {
  const auto song = TestSong(64);
  const auto ref = ReferenceBlocks(song, false, 16);
  ASSERT_EQ(Start(p, song), p.out.HandleAddress());
  EXPECT_EQ(music::StandIn(p.out).Events(), "OPW");
  EXPECT_EQ(music::StandIn(p.out).ring, p.ring.blocks);
  EXPECT_NE(p.worker.load(), 0u);
  EXPECT_EQ(p.stopRequest.load(), 0u);
  for (uint32_t b = 0; b < 16; ++b) EXPECT_TRUE(RingHolds(p, b, ref, b));
}

// The worker rewrites each block once the device has left it, and never the
// block being played: the stream it leaves is RenderBlock's, block for block.
TEST_F(PlayerTest, WorkerRefillsBehindThePlayPosition) {
  const auto song = TestSong(64, 2);
  const auto ref = ReferenceBlocks(song, false, 80);
  ASSERT_NE(Start(p, song), nullptr);
  for (uint32_t b = 1; b <= 40; ++b) {
    ASSERT_TRUE(PlayInto(p, b)) << "worker did not reach block " << b;
    ASSERT_TRUE(RingHolds(p, (b - 1) % 16, ref, 16 + b - 1));
  }
  // A device far ahead: the worker catches up, one block per wake-up.
  ASSERT_TRUE(PlayInto(p, 40 + 9));
  for (uint32_t b = 40; b < 49; ++b) EXPECT_TRUE(RingHolds(p, b % 16, ref, 16 + b));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(p.ring.blockIndex.load(), 49u % 16) << "the worker must wait for the device";
}

TEST_F(PlayerTest, NullSourceOnlyStops) {
  ASSERT_NE(Start(p, TestSong(64)), nullptr);
  EXPECT_EQ(music::MusicStart(p, nullptr, 0, music::FromMemory), nullptr);
  EXPECT_EQ(music::StandIn(p.out).Events(), "OPWRUC");
  EXPECT_TRUE(Idle(p));
  EXPECT_NE(p.stopRequest.load(), 0u) << "the stop request stays raised until the next start";
  EXPECT_EQ(p.ring.blockIndex.load(), 0u);
}

TEST_F(PlayerTest, NewStartStopsTheOldSongCompletelyFirst) {
  const auto first = TestSong(64), second = TestSong(48, 3);
  ASSERT_NE(Start(p, first), nullptr);
  ASSERT_TRUE(PlayInto(p, 5));
  ASSERT_NE(Start(p, second), nullptr);
  // The old device went (reset, unprepare, close) before the new one opened.
  EXPECT_EQ(music::StandIn(p.out).Events(), "OPWRUCOPW");
  const auto ref = ReferenceBlocks(second, false, 16);
  for (uint32_t b = 0; b < 16; ++b) EXPECT_TRUE(RingHolds(p, b, ref, b));
  EXPECT_EQ(p.ring.blockIndex.load(), 0u);
}

TEST_F(PlayerTest, FlagsChooseTheSource) {
  const auto song = TestSong(64);
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_player_source_test.xm";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(song.data(), 1, song.size(), f);
  std::fclose(f);
  const std::string missing = path + ".missing";
  struct Case {
    const char* what;
    const void* source;
    uintptr_t length;
    uint32_t flags;
    bool plays;
  } cases[] = {
      {"memory", song.data(), song.size(), 1, true},
      // Were the file source chosen, the module's bytes would be a file name.
      {"bits 0 and 1 both: memory", song.data(), song.size(), 3, true},
      {"memory with stop-at-end", song.data(), song.size(), 9, true},
      {"file", path.c_str(), 0, 2, true},
      {"file, length unused", path.c_str(), 12345, 2, true},
      {"file that does not open", missing.c_str(), 0, 2, false},
      {"resource: none on this platform", "SONG", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const void* result = music::MusicStart(p, c.source, c.length, c.flags);
    EXPECT_EQ(result != nullptr, c.plays);
    EXPECT_EQ(p.render.stopAtEnd, (c.flags & 8) != 0);
    if (c.plays) {
      const auto ref = ReferenceBlocks(song, false, 16);
      for (uint32_t b = 0; b < 16; ++b) EXPECT_TRUE(RingHolds(p, b, ref, b));
    } else {
      EXPECT_TRUE(Idle(p));
    }
    music::MusicStop(p);
  }
  std::remove(path.c_str());
}

// The memory source under every read and seek boundary; bytes it does not
// deliver keep what the destination held.
TEST(MemorySourceTest, ReadsNeverPassTheLength) {
  const char data[] = "0123456789";
  struct Step {
    char op;  // r: read count, s: seek from start, c: seek from current
    int32_t value;
    const char* expect;  // what the 4-byte destination "????" holds after a read
    uint32_t position;
  } steps[] = {
      {'r', 4, "0123", 4},   {'r', 4, "45??", 8},   // short read: the position still moves by 4
      {'r', 4, "????", 8},                          // at or past the end: nothing
      {'s', 6, nullptr, 6},  {'s', 7, nullptr, 6},  // the length itself is allowed, beyond is ignored
      {'c', -6, nullptr, 0}, {'r', 0, "????", 0},  {'r', -3, "????", 0},
      {'c', 5, nullptr, 5},  {'r', 2, "5???", 7},  // delivers 1 of 2
      {'s', 0, nullptr, 0},  {'r', 6, nullptr, 6},
  };
  music::MemorySource source(data, 6);
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(1, s.op) + " " + std::to_string(s.value));
    char destination[8] = "????";
    if (s.op == 'r') source.Read(destination, s.value);
    if (s.op == 's') source.Seek(s.value, music::SeekOrigin::Start);
    if (s.op == 'c') source.Seek(s.value, music::SeekOrigin::Current);
    if (s.expect != nullptr) {
      EXPECT_EQ(std::string(destination, 4), s.expect);
    }
    EXPECT_EQ(source.Position(), s.position);
  }
}

// A module cut anywhere: whatever the header claims, nothing past the given
// length is read (ASan watches the exact-size copies), and a failed start
// leaves nothing open.
TEST_F(PlayerTest, TruncatedModulesAreReadOnlyWithinTheirLength) {
  const auto song = TestSong(64);
  for (size_t cut : {size_t{1}, size_t{59}, size_t{64}, size_t{80}, size_t{335}, size_t{336}, size_t{345},
                     song.size() / 2, song.size() - 150, song.size() - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    std::vector<uint8_t> part(song.begin(), song.begin() + static_cast<long>(cut));
    if (Start(p, part) == nullptr) {
      EXPECT_TRUE(Idle(p));
    }
    music::MusicStop(p);
    EXPECT_TRUE(Idle(p));
  }
}

TEST_F(PlayerTest, RejectedModuleReturnsZeroAndLeavesNothingOpen) {
  const auto good = TestSong(64);
  auto patch16 = [&](size_t at, uint16_t value) {
    auto bytes = good;
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    return bytes;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"no patterns", patch16(70, 0)},
      {"song length 0", patch16(64, 0)},
      {"song length 257", patch16(64, 257)},
      {"no channels", patch16(68, 0)},
      {"65 channels", patch16(68, 65)},
      {"not a module", std::vector<uint8_t>(400, 0)},
      {"a single byte", std::vector<uint8_t>(1, 'E')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerState fresh;
    EXPECT_EQ(Start(fresh, c.bytes), nullptr);
    EXPECT_EQ(music::StandIn(fresh.out).Events(), "ORUC");
    EXPECT_TRUE(Idle(fresh));
  }
}

TEST_F(PlayerTest, DeviceFailuresReturnZeroAndLeaveNothingOpen) {
  const auto song = TestSong(64);
  {
    PlayerState fresh;
    music::StandIn(fresh.out).failOpen = true;  // not checked at open: the write fails
    EXPECT_EQ(Start(fresh, song), nullptr);
    EXPECT_EQ(music::StandIn(fresh.out).Events(), "");
    EXPECT_TRUE(Idle(fresh));
  }
  {
    PlayerState fresh;
    music::StandIn(fresh.out).failWrite = true;
    EXPECT_EQ(Start(fresh, song), nullptr);
    EXPECT_EQ(music::StandIn(fresh.out).Events(), "OPRUC");
    EXPECT_TRUE(Idle(fresh));
  }
}

// With stop-at-end the worker renders up to the song's end, then closes the
// device, drops the heap and ends by itself; MusicStop then has nothing to do.
TEST_F(PlayerTest, StopAtEndEndsWorkerAndClosesDeviceOnce) {
  const auto song = TestSong(40);
  const auto ref = ReferenceBlocks(song, true, 1000);
  const uint32_t blocks = static_cast<uint32_t>(ref.size() / kBlockSamples);
  ASSERT_GT(blocks, 16u);
  ASSERT_NE(Start(p, song, music::FromMemory | music::StopAtEnd), nullptr);
  for (uint32_t b = 1; p.worker.load() != 0 && b < 100; ++b) ASSERT_TRUE(PlayInto(p, b));
  ASSERT_TRUE(WaitFor([&] { return p.worker.load() == 0; }));
  EXPECT_EQ(music::StandIn(p.out).Events(), "OPWRUC");
  EXPECT_TRUE(Idle(p));
  EXPECT_NE(p.stopRequest.load(), 0u);
  EXPECT_EQ(p.ring.blockIndex.load(), 0u);
  for (uint32_t b = blocks - 15; b < blocks; ++b) EXPECT_TRUE(RingHolds(p, b % 16, ref, b));
  music::MusicStop(p);
  EXPECT_EQ(music::StandIn(p.out).Events(), "OPWRUC");
}

// A MusicStop that meets the worker's own ending at any moment: one close, no
// use of freed state (ASan), and idle afterwards.
TEST_F(PlayerTest, StopRacingTheEndOfTheSongClosesOnce) {
  const auto song = TestSong(22);  // about 20 blocks: the worker ends after a few
  for (int delayUs = 0; delayUs < 12000; delayUs += 400) {
    SCOPED_TRACE("MusicStop after " + std::to_string(delayUs) + " us");
    auto own = std::make_unique<PlayerState>();
    ASSERT_NE(Start(*own, song, music::FromMemory | music::StopAtEnd), nullptr);
    music::StandIn(own->out).playedBytes.store(15 * music::kBlockBytes);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    music::MusicStop(*own);
    EXPECT_EQ(music::StandIn(own->out).Events(), "OPWRUC");
    EXPECT_TRUE(Idle(*own));
  }
}

TEST_F(PlayerTest, StopAtEndDuringThePreFillReturnsZero) {
  const auto song = TestSong(8);  // 7680 frames: ends inside the first 16 blocks
  EXPECT_EQ(Start(p, song, music::FromMemory | music::StopAtEnd), nullptr);
  EXPECT_EQ(music::StandIn(p.out).Events(), "OPRUC");
  EXPECT_TRUE(Idle(p));
}

TEST(ProgramPlayerTest, MusicStartAndStopUseTheProgramWideState) {
  const auto song = TestSong(64);
  PlayerState& program = music::ProgramPlayer();
  music::MusicStop();  // safe when idle
  ASSERT_EQ(music::MusicStart(song.data(), song.size(), music::FromMemory), program.out.HandleAddress());
  EXPECT_NE(program.worker.load(), 0u);
  music::MusicStop();
  music::MusicStop();
  EXPECT_TRUE(Idle(program));
}

}  // namespace
