// The hot loops built for AVX2: the mixer's inner loop, the laying out of the
// pairs it reads, and the block conversion. Callers choose them where the
// processor has AVX2, the SSE2 builds elsewhere; both give the same bits.
#include <immintrin.h>

#include "music/core/mix_kernel.h"
#include "music/core/render.h"

namespace music {

int64_t MixStretchAvx2(Stretch& s, float* out, int m) {
  return s.pairs != nullptr ? MixStretch<Avx2Lanes>(s, out, m) : MixStretch<Sse2Lanes>(s, out, m);
}

// MixPair for eight frames at a time: each frame and the next, widened to 32
// bits; the unpacking within 128-bit halves leaves the words in the order
// 0 1 4 5 and 2 3 6 7, which the last step puts right.
void FillMixPairsAvx2(const int16_t* data, int32_t first, int32_t last, uint64_t* pairs) {
  const __m256i magic = _mm256_set1_epi32(static_cast<int32_t>(kMagicBits >> 32));
  int32_t i = first;
  for (; i + 7 <= last; i += 8, pairs += 8) {
    const __m256i s0 = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
    const __m256i s1 = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1)));
    const __m256i low = _mm256_slli_epi32(_mm256_sub_epi32(s1, s0), 1);
    const __m256i high = _mm256_add_epi32(s0, magic);
    const __m256i a = _mm256_unpacklo_epi32(low, high);
    const __m256i b = _mm256_unpackhi_epi32(low, high);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs + 4), _mm256_permute2x128_si256(a, b, 0x31));
  }
  for (; i <= last; ++i) *pairs++ = MixPair(data[i], data[i + 1]);
}

// ConvertBlockSse2's steps on sixteen values at a time. The pack works within
// 128-bit halves, so its 64-bit quarters come out in the order 0 2 1 3.
void ConvertBlockAvx2(float* in, int16_t* out) {
  const __m256 low = _mm256_set1_ps(-32768.0f);
  const __m256 high = _mm256_set1_ps(32767.0f);
  for (int i = 0; i < kBlockFrames * 2; i += 16) {
    __m256 a = _mm256_loadu_ps(in + i);
    __m256 b = _mm256_loadu_ps(in + i + 8);
    _mm256_storeu_ps(in + i, _mm256_setzero_ps());
    _mm256_storeu_ps(in + i + 8, _mm256_setzero_ps());
    a = _mm256_and_ps(a, _mm256_cmp_ps(a, a, _CMP_ORD_Q));
    b = _mm256_and_ps(b, _mm256_cmp_ps(b, b, _CMP_ORD_Q));
    a = _mm256_min_ps(_mm256_max_ps(a, low), high);
    b = _mm256_min_ps(_mm256_max_ps(b, low), high);
    const __m256i packed = _mm256_packs_epi32(_mm256_cvtps_epi32(a), _mm256_cvtps_epi32(b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
  }
}

}  // namespace music
