// Speed of MeasureSong: a whole song's length in well under 10 ms for typical
// modules. Each iteration loads the song afresh (untimed), since measuring
// uses the loaded state up.
//
//   song_length_bench [--benchmark_filter=...] [MODULE.xm ...]
// Modules named on the command line are measured as well.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "music/core/song_length.h"
#include "tests/fixtures/ips/test_files.h"
#include "tests/fixtures/xm/test_songs.h"

namespace {

void Measure(benchmark::State& state, std::vector<uint8_t> module) {
  auto song = std::make_unique<music::SongState>();
  music::SongLength length;
  for (auto _ : state) {
    state.PauseTiming();
    music::ArenaHeap heap;
    heap.Create();
    if (music::LoadModule(*song, bytes::ByteSpan(module), heap) != music::LoadError::Ok) {
      state.SkipWithError("the module does not load");
      return;
    }
    state.ResumeTiming();
    length = music::MeasureSong(*song);
  }
  state.counters["song_seconds"] = static_cast<double>(length.frames) / music::kOutputRate;
  state.counters["rows"] = length.rows;
  state.counters["channels"] = song->numChannels;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("MeasureSong/busy32", Measure, playertest::BusySong(32))->Unit(benchmark::kMillisecond);
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    benchmark::RegisterBenchmark(("MeasureSong/" + name).c_str(), Measure, ipsfix::ReadFileBytes(argv[i]))
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
