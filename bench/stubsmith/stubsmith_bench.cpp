// Run: build/<dir>/bench/stubsmith/stubsmith_bench. Goals: diff of 16 MiB
// with 1% scattered changes < 1 s; make < 100 ms (with a picture to scale).
#include <benchmark/benchmark.h>

#include <random>

#include "tests/fixtures/ips/ips_writer.h"
#include "tests/unit/stubsmith/fixtures.h"
#include "tools/stubsmith/formats/ips.h"
#include "tools/stubsmith/ship/shipped.h"

namespace stubsmith {
namespace {

constexpr size_t kFileSize = 16u << 20;

void BM_Diff16MiB(benchmark::State& state) {
  Bytes original = testing::RandomBytes(kFileSize, 1);
  Bytes modified = original;
  std::mt19937 rng(2);
  // 1% of the bytes, in scattered clusters of 1 to 16 bytes.
  for (size_t changed = 0; changed < kFileSize / 100;) {
    size_t at = rng() % kFileSize, length = 1 + rng() % 16;
    for (size_t i = at; i < at + length && i < kFileSize; ++i, ++changed) modified[i] ^= 0xA5;
  }
  Bytes patch;
  std::string error;
  for (auto _ : state) {
    if (!DiffIps(original, modified, patch, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(patch.data());
  }
  state.counters["patch_bytes"] = static_cast<double>(patch.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_Diff16MiB)->Unit(benchmark::kMillisecond);

void BM_Make(benchmark::State& state) {
  Bytes stub = testing::BuildStub();
  ipsfix::IpsWriter records;
  for (uint32_t i = 0; i < 2000; ++i) records.Plain(i, {1, 2, 3, 4});
  const Bytes patch = records.Patch();
  // range(0): the picture's width (0 = none); 4:3 pictures as a camera gives them.
  int width = static_cast<int>(state.range(0));
  Bytes picture = width ? testing::SolidBmp(width, width * 3 / 4, 40, 80, 120) : Bytes{};
  MakeInputs in{stub, patch, std::nullopt, StampDate{2, 24, 2018, 21, 9, 24}};
  if (width) in.picture = ByteSpan(picture);
  MakeOutput out;
  std::string error;
  for (auto _ : state) {
    if (!MakeShippedCopy(in, out, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(out.file.data());
  }
}
BENCHMARK(BM_Make)->Arg(0)->Arg(320)->Arg(160)->Arg(1024)->Arg(1920)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stubsmith

BENCHMARK_MAIN();
