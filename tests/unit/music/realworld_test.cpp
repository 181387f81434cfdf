// Real modules: every .xm under PATCHER_XM_DIR loads, renders a minute, and
// renders the same bytes twice; its measured length is where its render
// starts over. Skipped when the variable is not set.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "music/core/song_length.h"
#include "tests/unit/music/music_test_util.h"

namespace music {
namespace {

constexpr int kMinuteBlocks = (60 * kOutputRate + kBlockFrames - 1) / kBlockFrames;

// FNV-1a over every converted block, so two runs compare without keeping the PCM.
uint64_t RenderMinute(const std::vector<uint8_t>& bytes, LoadError& error) {
  auto loaded = test::LoadBytes(bytes);
  error = loaded->error;
  if (error != LoadError::Ok) return 0;
  uint64_t hash = 1469598103934665603ull;
  for (int b = 0; b < kMinuteBlocks; ++b) {
    int16_t pcm[kBlockFrames * 2];
    if (RenderBlock(*loaded->render, pcm) != BlockResult::Rendered) break;
    const auto* block = reinterpret_cast<const uint8_t*>(pcm);
    for (int i = 0; i < kBlockFrames * 4; ++i) hash = (hash ^ block[i]) * 1099511628211ull;
  }
  return hash;
}

std::vector<std::filesystem::path> RealModules() {
  std::vector<std::filesystem::path> files;
  const char* dir = std::getenv("PATCHER_XM_DIR");
  if (dir == nullptr || *dir == 0) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::string ext = entry.path().extension().string();
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (entry.is_regular_file() && ext == ".xm") files.push_back(entry.path());
  }
  return files;
}

std::vector<uint8_t> Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

#define SKIP_WITHOUT_MODULES(files)                                    \
  if ((files).empty())                                                 \
  GTEST_SKIP() << "no modules: set PATCHER_XM_DIR to a folder of .xm " \
                  "files (scripts/fetch-modules prints one)"

TEST(RealWorldTest, ModulesLoadAndRenderIdenticallyTwice) {
  const std::vector<std::filesystem::path> files = RealModules();
  SKIP_WITHOUT_MODULES(files);
  for (const auto& path : files) {
    const std::vector<uint8_t> bytes = Slurp(path);
    LoadError first = LoadError::Ok, second = LoadError::Ok;
    const uint64_t a = RenderMinute(bytes, first);
    const uint64_t b = RenderMinute(bytes, second);
    EXPECT_EQ(first, LoadError::Ok) << path;
    EXPECT_EQ(a, b) << path << ": two renders differ";
    std::printf("  %s: %s, %016llx\n", path.filename().string().c_str(), LoadErrorText(first),
                static_cast<unsigned long long>(a));
  }
}

// Frames [from, from + count) as RenderBlock converts them, stereo.
std::vector<int16_t> RenderFrames(const std::vector<uint8_t>& bytes, uint64_t count) {
  auto loaded = test::LoadBytes(bytes);
  std::vector<int16_t> pcm;
  while (pcm.size() < count * 2) {
    int16_t block[kBlockFrames * 2];
    RenderBlock(*loaded->render, block);
    pcm.insert(pcm.end(), block, block + kBlockFrames * 2);
  }
  return pcm;
}

// Share of the `count` frames from a and from b that are equal.
double Agreement(const std::vector<int16_t>& pcm, uint64_t a, uint64_t b, uint64_t count) {
  uint64_t equal = 0;
  for (uint64_t f = 0; f < count; ++f)
    equal += pcm[2 * (a + f)] == pcm[2 * (b + f)] && pcm[2 * (a + f) + 1] == pcm[2 * (b + f) + 1];
  return static_cast<double>(equal) / static_cast<double>(count);
}

// What follows the measured length is what followed the loop point. Not bit
// for bit at first: notes still sounding, envelopes and vibrato positions
// carry over into the repeat until their channels play the next note (twelve
// seconds in bgm2.xm), so the second half of the window is compared; one
// frame off, nearly all of it would differ.
TEST(RealWorldTest, RenderRepeatsFromTheLoopPointAtTheMeasuredLength) {
  const std::vector<std::filesystem::path> files = RealModules();
  SKIP_WITHOUT_MODULES(files);
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<uint8_t> bytes = Slurp(path);
    auto loaded = test::LoadBytes(bytes);
    ASSERT_EQ(loaded->error, LoadError::Ok);
    const auto start = std::chrono::steady_clock::now();
    const SongLength length = MeasureSong(loaded->song());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %s: %.3f s, loops to %.3f s, %u rows, measured in %.2f ms\n", path.filename().string().c_str(),
                length.frames / 48000.0, length.loopFrames / 48000.0, length.rows, ms);
    ASSERT_NE(length.end, SongEnd::TooLong);
    ASSERT_LT(length.loopFrames, length.frames);
    const uint64_t window = std::min<uint64_t>(length.frames - length.loopFrames, 60 * kOutputRate);
    const std::vector<int16_t> pcm = RenderFrames(bytes, length.frames + window + 1);
    const uint64_t half = window / 2;
    EXPECT_GT(Agreement(pcm, length.loopFrames + half, length.frames + half, window - half), 0.95);
    EXPECT_LT(Agreement(pcm, length.loopFrames, length.frames + 1, window), 0.5);
    EXPECT_LT(Agreement(pcm, length.loopFrames + 1, length.frames, window), 0.5);
  }
}

}  // namespace
}  // namespace music
