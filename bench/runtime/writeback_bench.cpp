// What the file cache's write-back joins runs by: the cost of one more write
// call against the cost of carrying clean bytes through a read and a write,
// and the write-back itself over 8-byte runs at gaps on both sides of the
// join's limit (runtime/file.cpp, kGap); and the two sizes of its rule 6,
// directWrite and streamedBlocks, over a 16 MiB file. Run:
// build/native/bench/runtime/writeback_bench. The gap worth one call is
// printed at the end; the ns per run should change little across the limit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "runtime/backend.h"
#include "runtime/io.h"
#include "tests/fixtures/ips/test_files.h"

namespace {

constexpr size_t kFile = 16u << 20;

struct Setup {
  ipsfix::TempDir dir;
  std::string path = dir.File("f.bin");
  Setup() { ipsfix::WriteFileBytes(path, std::vector<uint8_t>(kFile, 0x11)); }
};
Setup& Files() {
  static Setup setup;
  return setup;
}

rtl::os::Handle OpenFile() {
  rtl::os::Handle handle = 0;
  if (rtl::os::OpenExisting(Files().path, true, handle) != 0) std::abort();
  return handle;
}

// One 8-byte write call, at positions 83 bytes apart.
void BM_WriteCall(benchmark::State& state) {
  const rtl::os::Handle handle = OpenFile();
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint64_t at = 0;
  size_t done = 0;
  for (auto _ : state) {
    rtl::os::WriteAt(handle, at, bytes, sizeof bytes, done);
    at = (at + 83) % (kFile - 8);
  }
  rtl::os::CloseFile(handle);
  state.SetItemsProcessed(state.iterations());
}

// A span read and written back, as the join does; range(0) bytes.
void BM_CarrySpan(benchmark::State& state) {
  const size_t span = static_cast<size_t>(state.range(0));
  const rtl::os::Handle handle = OpenFile();
  std::vector<uint8_t> buffer(span);
  uint64_t at = 0;
  size_t done = 0;
  for (auto _ : state) {
    rtl::os::ReadAt(handle, at, buffer.data(), span, done);
    rtl::os::WriteAt(handle, at, buffer.data(), span, done);
    at = (at + span) % (kFile - span);
  }
  rtl::os::CloseFile(handle);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * span));
}

// 8-byte runs range(0) bytes apart over the first 4 MiB, written back by Close.
void BM_WriteBack(benchmark::State& state) {
  const uint64_t gap = static_cast<uint64_t>(state.range(0));
  const uint8_t bytes[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  int64_t runs = 0;
  for (auto _ : state) {
    rtl::File f;
    f.Open(Files().path);
    for (uint64_t at = 0; at + 8 <= (4u << 20); at += gap + 8, ++runs) {
      f.Seek(at);
      f.Write(bytes, 8);
    }
    f.Close();
  }
  state.SetItemsProcessed(runs);
}

// Records of range(0) bytes back to back over the whole file, cached
// (range(1) 0) or straight to disk (1): where a write is large enough to
// skip the cache (directWrite).
void BM_Records(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const rtl::File::Tuning before = rtl::File::Tune({state.range(1) ? size : size + 1, 16});
  const std::vector<uint8_t> record(size, 7);
  for (auto _ : state) {
    rtl::File f;
    f.Open(Files().path);
    for (uint64_t at = 0; at + size <= kFile; at += size) f.Write(record.data(), size);
    f.Close();
  }
  rtl::File::Tune(before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFile));
}

// 8-byte records 83 bytes apart over the whole file, written back once
// range(0) blocks are dirty (streamedBlocks; 0 for never, until Close).
void BM_Streamed(benchmark::State& state) {
  const size_t blocks = state.range(0) ? static_cast<size_t>(state.range(0)) : size_t{1} << 30;
  const rtl::File::Tuning before = rtl::File::Tune({1 << 30, blocks});
  const uint8_t bytes[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  for (auto _ : state) {
    rtl::File f;
    f.Open(Files().path);
    for (uint64_t at = 0; at + 8 <= kFile; at += 83) {
      f.Seek(at);
      f.Write(bytes, 8);
    }
    f.Close();
  }
  rtl::File::Tune(before);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kFile / 83));
}

BENCHMARK(BM_WriteCall);
BENCHMARK(BM_CarrySpan)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_WriteBack)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(4080)
    ->Arg(4100)
    ->Arg(8192)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Records)->ArgsProduct({{4096, 16384, 32768, 65535}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Streamed)->Arg(0)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// The gap worth one call: a call's time over a carried byte's.
class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const double seconds = run.GetAdjustedRealTime() / 1e9;  // the default unit is ns
      if (run.benchmark_name() == "BM_WriteCall") call_ = seconds;
      if (run.benchmark_name() == "BM_CarrySpan/1048576") byte_ = seconds / (1 << 20);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (call_ > 0 && byte_ > 0)
      std::printf("\none write call %.2f us, a carried byte %.3f ns: a gap of %.0f bytes costs one call\n", call_ * 1e6,
                  byte_ * 1e9, call_ / byte_);
  }

 private:
  double call_ = 0, byte_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  benchmark::Shutdown();
  return 0;
}
