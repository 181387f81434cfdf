// RenderBlock: the tick/row/order driver, the mixer calls and the conversion of
// one block into the 16-block output ring.
#pragma once

#include <atomic>
#include <cstdint>

#include "music/core/model.h"

namespace music {

struct RenderState {
  SongState song;
  MixBuffer mix;
  int16_t ring[kRingBlocks * kBlockFrames * 2];  // 65536 bytes, 16-bit stereo LE
  std::atomic<uint32_t> blockIndex{0};          // the block RenderBlock fills next
  bool stopAtEnd = false;
};

enum class BlockResult {
  Rendered,  // block blockIndex was converted and blockIndex advanced
  Ended,     // stop-at-end reached: nothing converted; the caller tears down
};

BlockResult RenderBlock(RenderState& state);

// Starts the next tick of the song: on a row's first tick takes the pending
// position and runs ProcessRow, on the others ProcessTick, and sets the frames
// of the tick. Returns false when stop-at-end reaches the end of the order list.
bool StartTick(SongState& song, bool stopAtEnd);

// Round half to even, clamp to 16 bits.
int16_t ToPcm16(float value);

}  // namespace music
