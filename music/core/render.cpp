// RenderBlock: advances the song tick by tick, mixes the frames of each tick
// and converts the block.
#include "music/core/render.h"

#include <cmath>
#include <cstring>

#include "music/core/vector_paths.h"
#ifdef MUSIC_SSE2
#include <emmintrin.h>
#endif

#include "music/core/mixer.h"
#include "music/core/sequencer.h"

namespace music {

namespace {

// The driver keeps the position inside what the module holds: an order past
// the song length plays order 0, and a row at or beyond the pattern's row count
// (a pattern break to row 40 of a 32-row pattern, or a pattern loop back to a
// row left over from a longer pattern) plays as row 0, so ProcessRow only ever
// sees existing cells (RenderTest.RowsBeyondThePatternPlayRowZero).
void ClampPosition(const Module& module, PlayState& play) {
  if (play.order < 0 || play.order >= module.songLength) play.order = 0;
  const Pattern& pattern = module.patterns[module.orders[play.order]];
  if (play.row < 0 || play.row >= pattern.rows) play.row = 0;
}

// Chooses the row after the one just processed, unless the row set one.
TickStart ChooseNext(const Module& module, PlayState& play, bool stopAtEnd) {
  if (play.pendingRow != -1) return TickStart::Started;
  const Pattern& pattern = module.patterns[module.orders[play.order]];
  if (play.row + 1 < pattern.rows) {
    play.pendingRow = play.row + 1;
  } else if (play.order + 1 < module.songLength) {
    play.pendingOrder = play.order + 1;
    play.pendingRow = 0;
  } else if (stopAtEnd) {
    return TickStart::Ended;
  } else {
    play.pendingOrder = module.restart < module.songLength ? module.restart : 0;
    play.pendingRow = 0;
    return TickStart::LastRow;
  }
  return TickStart::Started;
}

}  // namespace

TickStart StartTick(Playing song, bool stopAtEnd, TickWork work) {
  PlayState& play = song.play;
  TickStart result = TickStart::Started;
  if (play.tick == 0) {
    if (play.pendingOrder >= 0) play.order = play.pendingOrder;
    if (play.pendingRow >= 0) play.row = play.pendingRow;
    play.pendingOrder = -1;
    play.pendingRow = -1;
    ClampPosition(song.module, play);
    ProcessRow(song);
    result = ChooseNext(song.module, play, stopAtEnd);
    if (result == TickStart::Ended) return result;
  } else if (work == TickWork::All) {
    ProcessTick(song);
  }
  // A BPM-derived tick is never 0 frames; the guard keeps a hand-made state
  // from spinning here.
  play.framesLeft = play.framesPerTick != 0 ? play.framesPerTick : 1;
  play.tick += 1;
  if (static_cast<int64_t>(play.tick) >= static_cast<int64_t>(play.speed) + play.extraTicks) {
    play.tick = 0;
    play.extraTicks = 0;
  }
  return result;
}

int16_t ToPcm16(float value) {
  // nearbyint rounds halves to even in the default rounding mode; the clamp
  // comes after, on the rounded value (NaN cannot arise from finite sums).
  const float rounded = std::nearbyint(value);
  if (rounded != rounded) return 0;
  if (rounded >= 32767.0f) return 32767;
  if (rounded <= -32768.0f) return -32768;
  return static_cast<int16_t>(rounded);
}

// ToPcm16 value by value, in plain C++, for a target without SSE2.
void ConvertBlockPlain(float* in, int16_t* out) {
  for (int i = 0; i < kBlockFrames * 2; ++i) {
    out[i] = ToPcm16(in[i]);
    in[i] = 0.0f;
  }
}

#ifdef MUSIC_SSE2
// ToPcm16 for a whole block, four values at a time: the conversion rounds
// halves to even as nearbyint does (the default rounding mode), the clamp
// before it gives the same ends as the clamp after rounding, and a NaN becomes
// 0 as in ToPcm16. The values read are left 0, ready for the next block.
void ConvertBlockSse2(float* in, int16_t* out) {
  for (int i = 0; i < kBlockFrames * 2; i += 4) {
    __m128 v = _mm_loadu_ps(in + i);
    _mm_storeu_ps(in + i, _mm_setzero_ps());
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    const __m128i n = _mm_cvtps_epi32(v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(n, n));
  }
}

#endif  // MUSIC_SSE2

// The same natively with AVX2 where the processor has it (mix_avx2.cpp).
#if defined(MUSIC_MIX_AVX2)
const auto kConvertBlock = __builtin_cpu_supports("avx2") ? ConvertBlockAvx2 : ConvertBlockSse2;
#elif defined(MUSIC_SSE2)
constexpr auto kConvertBlock = ConvertBlockSse2;
#else
constexpr auto kConvertBlock = ConvertBlockPlain;
#endif

void ConvertBlock(float* in, int16_t* out) { kConvertBlock(in, out); }

BlockResult RenderBlock(RenderState& state, int16_t* out) {
  SongState& song = state.song;
  // The mix is all 0 here: it starts so, and every block leaves it so.
  uint32_t done = 0;
  while (done < kBlockFrames) {
    if (song.framesLeft == 0 && StartTick(song, state.stopAtEnd) == TickStart::Ended) {
      std::memset(state.mix.frames, 0, sizeof state.mix.frames);
      return BlockResult::Ended;
    }
    const uint32_t missing = kBlockFrames - done;
    const uint32_t n = missing < song.framesLeft ? missing : song.framesLeft;
    MixVoices(song, state.mix, static_cast<int>(done), static_cast<int>(n));
    song.framesLeft -= n;
    done += n;
  }
  ConvertBlock(state.mix.frames, out);
  return BlockResult::Rendered;
}

}  // namespace music
