// The mixer's inner loop: one stretch of frames of one slot, interpolated and
// added into the mix, several frames per round.
//
// Within a stretch the position of every frame has a closed form. Each frame
// clears the lowest fraction bit before it adds the step S, so with S2 = S with
// its lowest bit cleared, frame k reads at Q(k) = (P0 & ~1) + k x S2 (bit 0 is
// never read), and after m frames the position is Q(m) + (S & 1). So W frames
// can be worked out at once, each with the same IEEE operations in the same
// order as one frame alone: the interpolated value is exact in double, the
// product with the gain is rounded to double, the sum once to double and once
// to float when it is stored. That keeps every width bit-equal to the others.
//
// The header is included by each translation unit that builds a width (the
// AVX2 one with its own compile flags), so everything here has internal
// linkage: no inline function of one instruction set can stand in for another.
#pragma once

#include <cstdint>
#include <cstring>

#include "music/core/model.h"
#include "music/core/vector_paths.h"

#ifdef MUSIC_SSE2
#include <emmintrin.h>
#endif
#if defined(MUSIC_SSE2) && defined(__AVX2__)
#include <immintrin.h>
#endif

namespace music {

// One stretch to mix: the sample, where and how fast, and the gains of its
// first frame, which grow by the increments after each frame (0 but while a
// ramp runs). The kernels leave the gains after the last frame in it.
struct Stretch {
  const int16_t* data;
  const uint64_t* pairs;  // the same frames as MixPair words, or null (AVX2 rounds)
  int64_t pos;            // 32.32 position of the first frame
  int64_t step;           // signed: negative while moving backward
  float gainLeft, gainRight;
  float incLeft, incRight;
  // A sample the file cut short, whose frames MixStretchFrames reads one by
  // one through FrameAt (every kernel leaves it the stretch); null otherwise.
  const Sample* cut = nullptr;
};

// The AVX2 build of MixStretch, where the build has one (x86-64). It needs
// the stretch's pairs and falls back to SSE2 rounds without them.
int64_t MixStretchAvx2(Stretch& s, float* out, int m);
// FillMixPairs (mixer.h) built for AVX2.
void FillMixPairsAvx2(const int16_t* data, int32_t first, int32_t last, uint64_t* pairs);

namespace {

constexpr double kFractionUnit = 1.0 / 2147483648.0;  // the 31 fraction bits that are read

// The sample frame at `whole` and the next one, as the low and high half of
// one 32-bit word (the data are little-endian on every target).
inline int32_t FramePair(const int16_t* data, int32_t whole) {
  int32_t pair;
  std::memcpy(&pair, data + whole, sizeof pair);
  return pair;
}

// The inputs of an AVX2 round's arithmetic (below) as one word per sample
// frame, s1 being the next frame: s0 plus the high half of the magic's bits
// in the high half and 2 x (s1 - s0) in the low one. With them a round takes a
// frame's inputs with one load and no widening or subtraction, which spares
// the vector units, the rounds' bound, five of their 24 operations.
constexpr uint64_t MixPair(int16_t s0, int16_t s1) {
  return static_cast<uint64_t>(static_cast<uint32_t>(s0 + 0x43380000)) << 32 | static_cast<uint32_t>(2 * (s1 - s0));
}

// One frame without vectors, for the frames that do not fill a round.
inline void MixOneFrame(const int16_t* data, int64_t q, double gainLeft, double gainRight, float* out) {
  const auto whole = static_cast<int32_t>(q >> 32);
  const int32_t s0 = data[whole];
  const int32_t s1 = data[whole + 1];
  const double f = static_cast<double>(static_cast<uint32_t>(q) >> 1) * kFractionUnit;
  const double a = static_cast<double>(s0) + static_cast<double>(s1 - s0) * f;
  out[0] = static_cast<float>(out[0] + a * gainLeft);
  out[1] = static_cast<float>(out[1] + a * gainRight);
}

// Frame by frame, the same values, in plain C++: the smallest code, for a
// build where size counts more than speed, and the mixer of a target without
// SSE2. The frames of a cut sample come from FrameAt, two at a time, read at
// the position's fraction.
inline int64_t MixStretchFrames(Stretch& s, float* out, int m) {
  const int64_t s2 = s.step & ~int64_t{1};
  const int64_t q0 = s.pos & ~int64_t{1};
  for (int k = 0; k < m; ++k, out += 2) {
    int64_t q = q0 + k * s2;
    const int16_t* data = s.data;
    int16_t two[2];
    if (s.cut != nullptr) {
      for (int i = 0; i < 2; ++i) two[i] = FrameAt(*s.cut, static_cast<int32_t>(q >> 32) + i);
      data = two;
      q = static_cast<uint32_t>(q);
    }
    MixOneFrame(data, q, s.gainLeft, s.gainRight, out);
    s.gainLeft = s.gainLeft + s.incLeft;
    s.gainRight = s.gainRight + s.incRight;
  }
  return q0 + m * s2 + (s.step & 1);
}

#ifdef MUSIC_SSE2
// The vector rounds work the interpolation out in integers: with f31 the 31
// fraction bits that are read, N = s0 x 2^31 + (s1 - s0) x f31 is the
// interpolated value times 2^31, exact in 64 bits and below 2^50, so it turns
// into a double by adding it to the bits of 1.5 x 2^52 and subtracting that
// number again. The gains are scaled by 2^-31 in turn; scaling by a power of
// two commutes with rounding, so N x (gain x 2^-31) rounds exactly as a x gain
// does. That spares three of the seven conversions of a round.
constexpr double kMagic = 6755399441055744.0;  // 1.5 x 2^52
constexpr int64_t kMagicBits = 0x4338000000000000;

// Two frames per round with SSE2, which every target has. Gains hold left
// and right of one frame each, in the order of the mix.
struct Sse2Lanes {
  static constexpr int kFrames = 2;
  using Positions = __m128i;  // 2 x 32.32
  struct Gains {
    __m128d g0, g1;  // times 2^-31
  };

  static Positions Start(int64_t q0, int64_t s2) { return _mm_set_epi64x(q0 + s2, q0); }
  static Positions Advance(Positions q, int64_t s2) { return _mm_add_epi64(q, _mm_set1_epi64x(2 * s2)); }
  static __m128d Scaled(__m128 g) { return _mm_mul_pd(_mm_cvtps_pd(g), _mm_set1_pd(kFractionUnit)); }
  static Gains Constant(__m128 g) {
    const __m128d d = Scaled(g);
    return {d, d};
  }
  // The gains of a ramp's next frames from g (left, right, 0, 0), which then
  // holds the gains after them.
  static Gains Ramp(__m128& g, __m128 inc) {
    const __m128 g0 = g;
    const __m128 g1 = _mm_add_ps(g0, inc);
    g = _mm_add_ps(g1, inc);
    return {Scaled(g0), Scaled(g1)};
  }

  // N of both frames as doubles. The frames' whole positions come from the
  // lanes, which spares a 32-bit target its 64-bit arithmetic.
  static __m128d Interpolate(const int16_t* data, Positions q) {
    const int32_t w0 = _mm_cvtsi128_si32(_mm_srli_si128(q, 4));
    const int32_t w1 = _mm_cvtsi128_si32(_mm_srli_si128(q, 12));
    const __m128i pairs =
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(FramePair(data, w0)), _mm_cvtsi32_si128(FramePair(data, w1)));
    const __m128i s0 = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
    const __m128i d = _mm_sub_epi32(_mm_srai_epi32(pairs, 16), s0);
    // Unsigned products only: (d + 2^16) x f31 - f31 x 2^16.
    const __m128i f = _mm_srli_epi64(_mm_slli_epi64(q, 32), 33);
    const __m128i biased = _mm_unpacklo_epi32(_mm_add_epi32(d, _mm_set1_epi32(65536)), _mm_setzero_si128());
    const __m128i wide0 = _mm_unpacklo_epi32(s0, _mm_srai_epi32(s0, 31));
    const __m128i n =
        _mm_sub_epi64(_mm_add_epi64(_mm_slli_epi64(wide0, 31), _mm_mul_epu32(biased, f)), _mm_slli_epi64(f, 16));
    return _mm_sub_pd(_mm_castsi128_pd(_mm_add_epi64(n, _mm_set1_epi64x(kMagicBits))), _mm_set1_pd(kMagic));
  }

  static void Mix(const Stretch& s, Positions q, int64_t, int64_t, Gains g, float* out) {
    const __m128d a = Interpolate(s.data, q);
    const __m128 o = _mm_loadu_ps(out);
    const __m128d f0 = _mm_add_pd(_mm_cvtps_pd(o), _mm_mul_pd(_mm_unpacklo_pd(a, a), g.g0));
    const __m128d f1 = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(o, o)), _mm_mul_pd(_mm_unpackhi_pd(a, a), g.g1));
    _mm_storeu_ps(out, _mm_movelh_ps(_mm_cvtpd_ps(f0), _mm_cvtpd_ps(f1)));
  }
};

#if defined(__AVX2__)
// Four frames per round from the stretch's pairs, with signed 32 x 32-bit
// products. The lanes hold the frames in the order 0 2 1 3, so that frame k's
// value meets its left and right gain with one shuffle within a 128-bit half.
// The values are 2N plus the magic's bits, below 2^51 before it, and the gains
// are scaled by 2^-32 to match.
struct Avx2Lanes {
  static constexpr int kFrames = 4;
  using Positions = __m256i;  // 4 x 32.32, frames 0 2 1 3
  struct Gains {
    __m256d g01, g23;  // left and right of frames 0 1 and 2 3, times 2^-32
  };

  static Positions Start(int64_t q0, int64_t s2) { return _mm256_setr_epi64x(q0, q0 + 2 * s2, q0 + s2, q0 + 3 * s2); }
  static Positions Advance(Positions q, int64_t s2) { return _mm256_add_epi64(q, _mm256_set1_epi64x(4 * s2)); }
  static __m256d Scaled(__m128 g) { return _mm256_mul_pd(_mm256_cvtps_pd(g), _mm256_set1_pd(0.5 * kFractionUnit)); }
  static Gains Constant(__m128 g) {
    const __m256d d = Scaled(_mm_movelh_ps(g, g));
    return {d, d};
  }
  static Gains Ramp(__m128& g, __m128 inc) {
    const __m128 g0 = g;
    const __m128 g1 = _mm_add_ps(g0, inc);
    const __m128 g2 = _mm_add_ps(g1, inc);
    const __m128 g3 = _mm_add_ps(g2, inc);
    g = _mm_add_ps(g3, inc);
    return {Scaled(_mm_movelh_ps(g0, g1)), Scaled(_mm_movelh_ps(g2, g3))};
  }

  // The pair at q in every lane: a broadcast is a load alone, and blends run
  // on any vector unit where shuffles have two.
  static __m256i Pair(const uint64_t* pairs, int64_t q) {
    return _mm256_set1_epi64x(static_cast<long long>(pairs[static_cast<int32_t>(q >> 32)]));
  }
  static __m256d Interpolate(const uint64_t* pairs, Positions q, int64_t q0, int64_t s2) {
    const __m256i x02 = _mm256_blend_epi32(Pair(pairs, q0), Pair(pairs, q0 + 2 * s2), 0x0C);
    const __m256i x13 = _mm256_blend_epi32(Pair(pairs, q0 + s2), Pair(pairs, q0 + 3 * s2), 0xC0);
    const __m256i x = _mm256_blend_epi32(x02, x13, 0xF0);
    // 2 (s1 - s0) x f31 from the low halves, s0 x 2^32 plus the magic's bits
    // from the high ones.
    const __m256i df = _mm256_mul_epi32(x, _mm256_srli_epi32(q, 1));
    const __m256i top = _mm256_blend_epi32(x, _mm256_setzero_si256(), 0x55);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(top, df)), _mm256_set1_pd(kMagic));
  }

  static void Mix(const Stretch& s, Positions q, int64_t q0, int64_t s2, Gains g, float* out) {
    const __m256d a = Interpolate(s.pairs, q, q0, s2);  // frames 0 2 1 3
    const __m256d lo =
        _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out)), _mm256_mul_pd(_mm256_unpacklo_pd(a, a), g.g01));
    const __m256d hi =
        _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out + 4)), _mm256_mul_pd(_mm256_unpackhi_pd(a, a), g.g23));
    _mm_storeu_ps(out, _mm256_cvtpd_ps(lo));
    _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(hi));
  }
};
#endif

// Mixes m >= 1 frames from pos into out and returns the position after them:
// rounds of Lanes::kFrames, then single frames. g holds the gains (left,
// right, 0, 0); with kRamp each frame's are the ones before plus inc, in
// float, worked out within the rounds so that they overlap the mixing. g is
// left with the gains after the last frame.
template <class Lanes, bool kRamp>
int64_t MixRounds(const Stretch& s, __m128& g, __m128 inc, float* out, int m) {
  constexpr int W = Lanes::kFrames;
  const int64_t s2 = s.step & ~int64_t{1};
  const int64_t q0 = s.pos & ~int64_t{1};
  const typename Lanes::Gains constant = Lanes::Constant(g);  // unused with kRamp
  typename Lanes::Positions q = Lanes::Start(q0, s2);
  int k = 0;
  for (; k + W <= m; k += W, out += 2 * W) {
    Lanes::Mix(s, q, q0 + k * s2, s2, kRamp ? Lanes::Ramp(g, inc) : constant, out);
    q = Lanes::Advance(q, s2);
  }
  if constexpr (W > Sse2Lanes::kFrames) {
    // A stretch seldom fills its last round; two of the frames left are one
    // SSE2 round, cheaper than two alone.
    if (k + Sse2Lanes::kFrames <= m) {
      const int64_t qk = q0 + k * s2;
      Sse2Lanes::Mix(s, Sse2Lanes::Start(qk, s2), qk, s2, kRamp ? Sse2Lanes::Ramp(g, inc) : Sse2Lanes::Constant(g),
                     out);
      k += Sse2Lanes::kFrames;
      out += 2 * Sse2Lanes::kFrames;
    }
  }
  for (; k < m; ++k, out += 2) {
    MixOneFrame(s.data, q0 + k * s2, _mm_cvtss_f32(g), _mm_cvtss_f32(_mm_shuffle_ps(g, g, 1)), out);
    if (kRamp) g = _mm_add_ps(g, inc);
  }
  return q0 + m * s2 + (s.step & 1);
}

// The whole stretch; the gains of a ramp each the one before plus the
// increment, in float.
template <class Lanes>
int64_t MixStretch(Stretch& s, float* out, int m) {
  if (s.cut != nullptr) return MixStretchFrames(s, out, m);
  __m128 g = _mm_setr_ps(s.gainLeft, s.gainRight, 0.0f, 0.0f);
  int64_t end;
  if (s.incLeft == 0.0f && s.incRight == 0.0f) {
    end = MixRounds<Lanes, false>(s, g, _mm_setzero_ps(), out, m);
  } else {
    end = MixRounds<Lanes, true>(s, g, _mm_setr_ps(s.incLeft, s.incRight, 0.0f, 0.0f), out, m);
    s.gainLeft = _mm_cvtss_f32(g);
    s.gainRight = _mm_cvtss_f32(_mm_shuffle_ps(g, g, 1));
  }
  return end;
}

#endif  // MUSIC_SSE2

#ifdef MUSIC_SSE2

// SSE2 rounds of two frames for steady gains, and frame by frame while a ramp
// runs or for an odd last frame: most frames have steady gains, and little
// code serves them (a build for size).
inline int64_t MixStretchSteadyRounds(Stretch& s, float* out, int m) {
  if (s.incLeft != 0.0f || s.incRight != 0.0f || s.cut != nullptr) return MixStretchFrames(s, out, m);
  const int64_t s2 = s.step & ~int64_t{1};
  const int64_t q0 = s.pos & ~int64_t{1};
  const Sse2Lanes::Gains g = Sse2Lanes::Constant(_mm_setr_ps(s.gainLeft, s.gainRight, 0.0f, 0.0f));
  Sse2Lanes::Positions q = Sse2Lanes::Start(q0, s2);
  for (int k = 0; k + 2 <= m; k += 2, out += 4) {
    Sse2Lanes::Mix(s, q, 0, 0, g, out);
    q = Sse2Lanes::Advance(q, s2);
  }
  if (m & 1) MixOneFrame(s.data, q0 + (m - 1) * s2, s.gainLeft, s.gainRight, out);
  return q0 + m * s2 + (s.step & 1);
}
#endif  // MUSIC_SSE2

}  // namespace
}  // namespace music
