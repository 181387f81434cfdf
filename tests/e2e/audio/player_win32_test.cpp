// The player over the real WinMM device and Win32 threads, run under Wine by
// the audio scenario "player_win32" with ALSA pointed at the pacer, so that the
// device plays at the real rate.
#include <windows.h>
#include <gtest/gtest.h>
#include <mmsystem.h>

#include <memory>

#include "music/device/player.h"
#include "tests/fixtures/xm/test_songs.h"

namespace {

using music::PlayerState;

template <class Done>
bool WaitFor(Done done, DWORD milliseconds = 10000) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > milliseconds) return false;
    Sleep(2);
  }
  return true;
}

bool Idle(PlayerState& p) { return p.worker.load() == 0 && !p.out.IsOpen() && !p.heap.Exists(); }

const void* Start(PlayerState& p, const std::vector<uint8_t>& song, uint32_t flags) {
  return music::MusicStart(p, song.data(), song.size(), flags);
}

TEST(PlayerWin32Test, WorkerFollowsTheDeviceUntilStopped) {
  auto p = std::make_unique<PlayerState>();
  const auto song = playertest::BusySong(32);
  ASSERT_EQ(Start(*p, song, music::FromMemory), p->out.HandleAddress()) << "no wave output device";
  EXPECT_NE(p->worker.load(), 0u);
  // The device leaves block 0 within 21 ms; the worker then refills behind it.
  uint32_t seen = 0;
  EXPECT_TRUE(WaitFor([&] { return (seen |= 1u << p->ring.blockIndex.load()) == 0xFFFFu; }))
      << "blocks refilled: " << std::hex << seen;
  EXPECT_EQ(music::MusicStart(*p, nullptr, 0, music::FromMemory), nullptr);
  EXPECT_TRUE(Idle(*p));
}

// What the player hands the system: one prepared header over the whole ring
// that loops without end, a time-critical worker, and positions in bytes.
TEST(PlayerWin32Test, TheDeviceLoopsTheRingAndTheWorkerRunsTimeCritical) {
  auto p = std::make_unique<PlayerState>();
  const auto song = playertest::BusySong(8);
  ASSERT_NE(Start(*p, song, music::FromMemory), nullptr) << "no wave output device";
  const WAVEHDR& header = *static_cast<const WAVEHDR*>(p->out.DeviceRecord());
  EXPECT_EQ(header.lpData, reinterpret_cast<const char*>(p->ring.blocks));
  EXPECT_EQ(header.dwBufferLength, 65536u);
  EXPECT_EQ(header.dwFlags & (WHDR_BEGINLOOP | WHDR_ENDLOOP), DWORD{WHDR_BEGINLOOP | WHDR_ENDLOOP});
  EXPECT_NE(header.dwFlags & WHDR_PREPARED, 0u);
  EXPECT_EQ(header.dwLoops, 0xFFFFFFFFu);
  EXPECT_EQ(GetThreadPriority(reinterpret_cast<HANDLE>(p->worker.load())), THREAD_PRIORITY_TIME_CRITICAL);
  const auto* handle = static_cast<const std::atomic<void*>*>(p->out.HandleAddress());
  MMTIME time = {};
  time.wType = TIME_BYTES;
  ASSERT_EQ(waveOutGetPosition(static_cast<HWAVEOUT>(handle->load()), &time, sizeof time), MMSYSERR_NOERROR);
  EXPECT_EQ(time.wType, UINT{TIME_BYTES}) << "the device answers in another format";
  music::MusicStop(*p);
  EXPECT_TRUE(Idle(*p));
}

TEST(PlayerWin32Test, NewStartReplacesThePlayingSong) {
  auto p = std::make_unique<PlayerState>();
  const auto first = playertest::TestSong(64), second = playertest::BusySong(8);
  ASSERT_NE(Start(*p, first, music::FromMemory), nullptr);
  Sleep(100);
  ASSERT_NE(Start(*p, second, music::FromMemory), nullptr);
  EXPECT_NE(p->worker.load(), 0u);
  Sleep(100);
  music::MusicStop(*p);
  EXPECT_TRUE(Idle(*p));
}

TEST(PlayerWin32Test, StopAtEndEndsByItself) {
  auto p = std::make_unique<PlayerState>();
  const auto song = playertest::TestSong(40);  // about 0.8 s
  ASSERT_NE(Start(*p, song, music::FromMemory | music::StopAtEnd), nullptr);
  ASSERT_TRUE(WaitFor([&] { return Idle(*p); })) << "the song did not end by itself";
  EXPECT_NE(p->stopRequest.load(), 0u);
  music::MusicStop(*p);  // nothing left to do
  EXPECT_TRUE(Idle(*p));
}

TEST(PlayerWin32Test, StopMeetingTheEndOfTheSong) {
  const auto song = playertest::TestSong(22);  // ends about 80 ms after the pre-fill
  for (DWORD delay = 0; delay < 200; delay += 15) {
    SCOPED_TRACE(delay);
    auto p = std::make_unique<PlayerState>();
    ASSERT_NE(Start(*p, song, music::FromMemory | music::StopAtEnd), nullptr);
    Sleep(delay);
    music::MusicStop(*p);
    EXPECT_TRUE(Idle(*p));
  }
}

}  // namespace
