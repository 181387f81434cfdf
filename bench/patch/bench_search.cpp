// The byte search of common/byte_search.h against the standard library's
// Horspool searcher (which the native build has) over a 16 MiB image of
// random bytes: the marker's 9 bytes, and a needle of 0xFF bytes, which the
// random bytes match often at its end. The goal: no slower beyond noise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "common/byte_search.h"

namespace {

const std::vector<uint8_t>& Image() {
  static const std::vector<uint8_t> image = [] {
    std::vector<uint8_t> bytes(16u << 20);
    std::mt19937 random(7);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
  }();
  return image;
}

std::vector<uint8_t> Needle(int which) {
  if (which == 0) return {0, 0, 0, 0, 0x50, 0x41, 0x54, 0x43, 0x48};
  return std::vector<uint8_t>(4, 0xFF);
}

void BM_SearchOurs(benchmark::State& state) {
  const std::vector<uint8_t> needle = Needle(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(bytes::FindAll(Image(), needle));
}

void BM_SearchStd(benchmark::State& state) {
  const std::vector<uint8_t> needle = Needle(static_cast<int>(state.range(0)));
  const std::vector<uint8_t>& image = Image();
  for (auto _ : state) {
    std::vector<size_t> hits;
    std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    for (auto from = image.begin();;) {
      auto hit = std::search(from, image.end(), searcher);
      if (hit == image.end()) break;
      hits.push_back(static_cast<size_t>(hit - image.begin()));
      from = hit + 1;
    }
    benchmark::DoNotOptimize(hits);
  }
}

BENCHMARK(BM_SearchOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchStd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
