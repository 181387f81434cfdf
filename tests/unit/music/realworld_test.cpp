// Real modules: every .xm under PATCHER_XM_DIR loads, renders a minute, and
// renders the same bytes twice. Skipped when the variable is not set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
    const uint32_t index = loaded->render->blockIndex.load();
    if (RenderBlock(*loaded->render) != BlockResult::Rendered) break;
    const auto* block = reinterpret_cast<const uint8_t*>(loaded->render->ring + index * kBlockFrames * 2);
    for (int i = 0; i < kBlockFrames * 4; ++i) hash = (hash ^ block[i]) * 1099511628211ull;
  }
  return hash;
}

TEST(RealWorldTest, ModulesLoadAndRenderIdenticallyTwice) {
  const char* dir = std::getenv("PATCHER_XM_DIR");
  if (dir == nullptr || *dir == 0) GTEST_SKIP() << "PATCHER_XM_DIR is not set (scripts/fetch-modules prints one)";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::string ext = entry.path().extension().string();
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (entry.is_regular_file() && ext == ".xm") files.push_back(entry.path());
  }
  if (files.empty()) GTEST_SKIP() << "no .xm files under " << dir;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LoadError first = LoadError::Ok, second = LoadError::Ok;
    const uint64_t a = RenderMinute(bytes, first);
    const uint64_t b = RenderMinute(bytes, second);
    EXPECT_EQ(first, LoadError::Ok) << path;
    EXPECT_EQ(a, b) << path << ": two renders differ";
    std::printf("  %s: %s, %016llx\n", path.filename().string().c_str(), LoadErrorText(first),
                static_cast<unsigned long long>(a));
  }
}

}  // namespace
}  // namespace music
