// Every build of the mixer's inner loop against the frame-by-frame model:
// random stretches (positions, steps both ways and of both parities, constant
// gains and ramps, lengths that do and do not fill the rounds) must give the
// same bits, the same end position and the same reached gains.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "music/core/mix_kernel.h"
#include "music/core/mixer.h"
#include "tests/fixtures/music/mix_model.h"

namespace music {
namespace {

using Kernel = int64_t (*)(Stretch&, float*, int);

// One row of the table the test loops over. The name appears only in failure messages, and a row
// whose available flag is false is skipped without failing.
struct Build {
  const char* name;
  Kernel kernel;
  bool available;
};

// Asked at run time because a binary can hold AVX2 code while the processor running it cannot
// execute it.
bool HasAvx2() {
#if defined(__x86_64__) && !defined(_WIN32)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

int64_t Frames(Stretch& s, float* out, int m) { return MixStretchFrames(s, out, m); }
#ifdef MUSIC_SSE2
constexpr bool kSse2 = true;
int64_t Sse2(Stretch& s, float* out, int m) { return MixStretch<Sse2Lanes>(s, out, m); }
int64_t Steady(Stretch& s, float* out, int m) { return MixStretchSteadyRounds(s, out, m); }
#else  // a build with the plain paths alone
constexpr bool kSse2 = false;
int64_t Sse2(Stretch& s, float* out, int m) { return Frames(s, out, m); }
int64_t Steady(Stretch& s, float* out, int m) { return Frames(s, out, m); }
#endif
#if defined(__x86_64__) && !defined(_WIN32) && defined(MUSIC_SSE2)
int64_t Avx2(Stretch& s, float* out, int m) { return MixStretchAvx2(s, out, m); }
#else
int64_t Avx2(Stretch& s, float* out, int m) { return Sse2(s, out, m); }
#endif

TEST(MixKernelTest, EveryBuildEqualsTheFrameByFrameModel) {
  const Build builds[] = {
      {"frames", Frames, true}, {"steady", Steady, kSse2}, {"sse2", Sse2, kSse2}, {"avx2", Avx2, kSse2 && HasAvx2()}};
  // The seed differs on each run, so every assertion prints it; to repeat a failure, set it here
  // and run from round 0, as all rounds draw from one generator.
  const uint32_t seed = std::random_device{}();
  std::mt19937 random(seed);
  std::vector<int16_t> storage(5000);
  std::vector<uint64_t> pairs(storage.size() - 1);
  for (int round = 0; round < 3000; ++round) {
    for (auto& v : storage) v = static_cast<int16_t>(random());
    const int16_t* data = storage.data() + 2500;  // room for 1000 frames of any step either way
    // The pairs are derived from the frames, so they must be rebuilt after each refill and before
    // any kernel runs.
    FillMixPairs(storage.data(), 0, static_cast<int32_t>(storage.size()) - 2, pairs.data());
    const int m = 1 + static_cast<int>(random() % 300);
    const bool backward = random() % 2 != 0;
    int64_t step = static_cast<int64_t>(random() % (3u << 31)) | (random() % 2);  // up to 1.5 frames, odd or even
    if (backward) step = -step;
    // The whole part is -200 to 199 and the fraction is added upwards, so -1 with half a frame
    // means -0.5.
    const int64_t position = static_cast<int64_t>(static_cast<int32_t>(random() % 400) - 200) * (int64_t{1} << 32) +
                             static_cast<uint32_t>(random());
    const bool ramp = random() % 2 != 0;
    const float gainLeft = static_cast<float>(random() % 129) / 255.0f;
    const float gainRight = static_cast<float>(random() % 129) / 255.0f;
    // An increment is up to 128/35445 per frame either way and has no target, so a long stretch
    // can take a gain below 0: from 0, 300 frames at -128/35445 reach about -1.08.
    const float incLeft = ramp ? static_cast<float>(static_cast<int>(random() % 257) - 128) / 35445.0f : 0.0f;
    const float incRight = ramp ? static_cast<float>(static_cast<int>(random() % 257) - 128) / 35445.0f : 0.0f;

    float start[600], expected[600], got[600];
    // Non-zero, fractional contents show whether a kernel adds to the buffer and rounds as the
    // model does.
    for (float& v : start) v = static_cast<float>(static_cast<int>(random() % 20001) - 10000) / 7.0f;
    std::memcpy(expected, start, sizeof expected);
    const mixmodel::Result want =
        mixmodel::MixFrames(data, position, step, gainLeft, gainRight, incLeft, incRight, expected, m);
    for (const Build& b : builds) {
      if (!b.available) continue;
      std::memcpy(got, start, sizeof got);
      // Kernels update the gains in the stretch, so each build needs a fresh one.
      Stretch s{data, pairs.data() + 2500, position, step, gainLeft, gainRight, incLeft, incRight};
      const int64_t end = b.kernel(s, got, m);
      // Compares bits, so 0.0 and -0.0 differ, and covers all 600 values, so a changed value after
      // frame m fails too.
      ASSERT_EQ(std::memcmp(got, expected, sizeof got), 0) << b.name << ", round " << round << ", seed " << seed;
      ASSERT_EQ(end, want.position) << b.name << ", round " << round << ", seed " << seed;
      ASSERT_EQ(s.gainLeft, want.gainLeft) << b.name << ", round " << round << ", seed " << seed;
      ASSERT_EQ(s.gainRight, want.gainRight) << b.name << ", round " << round << ", seed " << seed;
    }
  }
}

}  // namespace
}  // namespace music
