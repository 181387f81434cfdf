// Speed of the player: how long RenderBlock takes for its slowest block of a
// dense 32-channel song (goal: under 1 ms against the 21.3 ms a block lasts),
// and what share of one core the worker thread uses while playing in real
// time against the stand-in device (goal: under 2 %).
//
//   player_bench [--benchmark_filter=...] [MODULE.xm ...]
// Modules named on the command line are measured as well.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "music/device/player.h"
#include "tests/fixtures/device/stand_in_device.h"
#include "tests/fixtures/ips/test_files.h"
#include "tests/fixtures/xm/test_songs.h"

namespace {

// Each iteration renders `blocks` blocks of a freshly loaded song and times
// every one; the counters give the slowest and the mean block.
void BlockTimes(benchmark::State& state, std::vector<uint8_t> module) {
  constexpr int kBlocks = 2800;  // about a minute of sound
  auto render = std::make_unique<music::RenderState>();
  double worst = 0, total = 0;
  int64_t count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    music::ArenaHeap heap;
    heap.Create();
    render->song = music::SongState{};
    if (music::LoadModule(render->song, bytes::ByteSpan(module), heap) != music::LoadError::Ok) {
      state.SkipWithError("the module does not load");
      return;
    }
    state.ResumeTiming();
    int16_t block[music::kBlockFrames * 2];
    for (int n = 0; n < kBlocks; ++n) {
      auto t0 = std::chrono::steady_clock::now();
      music::RenderBlock(*render, block);
      double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      worst = std::max(worst, us);
      total += us;
      ++count;
    }
  }
  state.counters["worst_block_us"] = worst;
  state.counters["mean_block_us"] = total / static_cast<double>(count);
  state.counters["channels"] = render->song.numChannels;
}

double ThreadCpuSeconds(pthread_t thread) {
  clockid_t clock;
  timespec t{};
  if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The worker against a stand-in device whose position advances at the real
// rate of 192000 bytes per second, as a sound card's would.
void WorkerCpuShare(benchmark::State& state, std::vector<uint8_t> module) {
  auto player = std::make_unique<music::PlayerState>();
  const double seconds = 5.0;
  double share = 0;
  for (auto _ : state) {
    if (music::MusicStart(*player, module.data(), module.size(), music::FromMemory) == nullptr) {
      state.SkipWithError("the song does not start");
      return;
    }
    const pthread_t worker = static_cast<pthread_t>(player->worker.load());
    const double cpu0 = ThreadCpuSeconds(worker);
    const auto t0 = std::chrono::steady_clock::now();
    double elapsed = 0;
    while (elapsed < seconds) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      music::StandIn(player->out).playedBytes.store(static_cast<uint32_t>(elapsed * 192000) & ~3u);
    }
    share = (ThreadCpuSeconds(worker) - cpu0) / elapsed;
    music::MusicStop(*player);
  }
  state.counters["worker_cpu_percent"] = share * 100;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto busy = playertest::BusySong(32);
  benchmark::RegisterBenchmark("BlockTimes/busy32", BlockTimes, busy)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("WorkerCpuShare/busy32", WorkerCpuShare, busy)
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    auto bytes = ipsfix::ReadFileBytes(argv[i]);
    benchmark::RegisterBenchmark(("BlockTimes/" + name).c_str(), BlockTimes, bytes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("WorkerCpuShare/" + name).c_str(), WorkerCpuShare, bytes)
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
