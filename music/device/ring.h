// The output ring that the wave device loops, and the one loop that keeps it
// filled behind the device's play position: the program's OutputWorker and
// xmrender.exe's live play both run it, each with a feed of its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "music/core/output_format.h"
#include "music/device/output.h"

namespace music {

// RingBuffer: 16 blocks of 1024 frames of 16-bit stereo, 65536 bytes, and
// BlockIndex, the block filled next: the one word the feeding thread shares
// with the thread that starts and stops it.
struct OutputRing {
  int16_t blocks[kRingBlocks * kBlockFrames * 2];
  std::atomic<uint32_t> blockIndex{0};

  int16_t* Block(uint32_t index) { return blocks + static_cast<size_t>(index) * kBlockFrames * 2; }
};

// A feed gives two calls (duck-typed, so that the loop is inlined into each
// user without a table of calls):
//   bool Fill(uint32_t index, int16_t* block)  fills ring block `index`; false
//                                              when nothing more comes (then
//                                              nothing was filled)
//   bool Done()                                asked after every wake-up; true
//                                              ends the loop

// Fills the ring from BlockIndex on until it is back at 0, so that the whole
// ring holds the first blocks; false when the feed ended first (BlockIndex is
// left where it ended).
template <class Feed>
bool PrefillRing(OutputRing& ring, Feed& feed) {
  do {
    const uint32_t index = ring.blockIndex.load(std::memory_order_relaxed);
    if (!feed.Fill(index, ring.Block(index))) return false;
    ring.blockIndex.store((index + 1) % kRingBlocks, std::memory_order_release);
  } while (ring.blockIndex.load(std::memory_order_relaxed) != 0);
  return true;
}

enum class RingEnd { Done, FeedEnded };

// Asks the device which block it plays, then every 5 ms: ends when the feed
// is done; goes back to the device once BlockIndex has caught up with that
// block; otherwise fills block BlockIndex and moves on. So each block is
// refilled as soon as the device has left it, one block per wake-up when the
// loop has fallen behind, up to 15 blocks of sound ahead of the listener.
template <class Feed>
RingEnd PlayRing(WaveOut& out, OutputRing& ring, Feed& feed) {
  for (;;) {
    const uint32_t playing = (out.PlayedBytes() / kBlockBytes) % kRingBlocks;
    for (;;) {
      SleepMilliseconds(kWorkerWakeMs);
      if (feed.Done()) return RingEnd::Done;
      const uint32_t index = ring.blockIndex.load(std::memory_order_acquire);
      if (index == playing) break;
      if (!feed.Fill(index, ring.Block(index))) return RingEnd::FeedEnded;
      // Release: whoever sees the new index sees the block's samples too.
      ring.blockIndex.store((index + 1) % kRingBlocks, std::memory_order_release);
    }
  }
}

}  // namespace music
