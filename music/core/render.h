// RenderBlock: the tick/row/order driver, the mixer calls and the conversion of
// one block into 16-bit PCM where the caller wants it (the device's ring is
// music/device/ring.h's).
#pragma once

#include <cstdint>

#include "music/core/model.h"

namespace music {

struct RenderState {
  SongState song;
  MixBuffer mix;
  bool stopAtEnd = false;
};

enum class BlockResult {
  Rendered,  // the block was converted into `out`
  Ended,     // stop-at-end reached: nothing converted; the caller tears down
};

// One block of kBlockFrames frames into `out` (kBlockFrames x 2 values,
// 16-bit, left then right).
BlockResult RenderBlock(RenderState& state, int16_t* out);

enum class TickStart {
  Started,  // the tick's frames are set
  LastRow,  // as Started, on the first tick of the last row of the order list,
            // which the restart position follows
  Ended,    // stop-at-end at the end of the order list: nothing of the row plays
};

// Only a row's first tick can steer the song (jumps, breaks, loops, speed and
// tempo); the other ticks change the sound alone. RowsOnly leaves their
// channel work out for MeasureSong, which needs the rows and their frames.
enum class TickWork { All, RowsOnly };

// Starts the next tick of the song: on a row's first tick takes the pending
// position and runs ProcessRow, on the others ProcessTick, and sets the frames
// of the tick.
TickStart StartTick(Playing song, bool stopAtEnd, TickWork work = TickWork::All);

// Round half to even, clamp to 16 bits.
int16_t ToPcm16(float value);
// ToPcm16 of every value of one block (kBlockFrames x 2 values), which it
// leaves 0.
void ConvertBlock(float* in, int16_t* out);
// Its builds: plain C++ (every target), SSE2 (where the target has it), and
// AVX2 where the build has one (x86-64).
void ConvertBlockPlain(float* in, int16_t* out);
void ConvertBlockSse2(float* in, int16_t* out);
void ConvertBlockAvx2(float* in, int16_t* out);

}  // namespace music
