// Apply and preview on a 16 MiB target for four patch shapes, each next to a
// copy of the same target with cp in the same run; the locator over a 1 MiB
// image; the record list filled as the walk fills it; a verified copy's size
// and CRC-32 pass over the target, and its question for a 3 GiB file of
// another size. Prints apply/cp and preview/cp per shape at the end (goal:
// within 3; locator under 10 ms; the question under 50 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "patch/file_check.h"
#include "patch/locator.h"
#include "patch/passes.h"
#include "runtime/fs.h"
#include "runtime/io.h"
#include "tests/fixtures/ips/ips_writer.h"
#include "tests/fixtures/ips/quiet_host.h"
#include "tests/fixtures/ips/test_files.h"

namespace {

using ipsfix::Bytes;
using ipsfix::IpsWriter;
constexpr size_t kTarget = 16u << 20;

Bytes Shape(int shape) {
  IpsWriter w;
  switch (shape) {
    case 0:  // 200,000 records of 8 bytes spread over the target
      for (uint32_t i = 0; i < 200000; ++i) w.Plain(i * 83, 8, static_cast<uint8_t>(i));
      break;
    case 1:  // 256 records of 65,535 bytes
      for (uint32_t i = 0; i < 256; ++i) w.Plain(i * 65535, 65535, static_cast<uint8_t>(i));
      break;
    case 2:  // run records covering the target
      for (uint32_t i = 0; i < 256; ++i) w.Run(i * 65535, 65535, static_cast<uint8_t>(i));
      break;
    default:  // the top offsets: the target grows past 16 MiB
      for (uint32_t i = 0; i < 16; ++i) w.Plain(0xFFFFFF - i * 65535, 65535, static_cast<uint8_t>(i));
      break;
  }
  return w.Patch();
}
const char* kShapeNames[] = {"200k_x8", "256_x65535", "runs", "top_offsets"};

struct Setup {
  ipsfix::TempDir dir;
  std::string program = dir.File("fix.exe"), target = dir.File("t.bin"), pristine = dir.File("p.bin");
  Setup() { ipsfix::WriteFileBytes(pristine, Bytes(kTarget, 0x11)); }
};
Setup& Files() {
  static Setup setup;
  return setup;
}

std::map<std::string, double> g_ms;  // mean time per benchmark, for the ratios

void Record(benchmark::State& state, const std::string& name, double totalSeconds) {
  g_ms[name] = totalSeconds * 1000.0 / static_cast<double>(state.iterations());
}

void BM_Cp(benchmark::State& state) {
  Setup& s = Files();
  const std::string command = "cp " + s.pristine + " " + s.target;
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  Record(state, "cp", total);
}

void BM_Pass(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const bool apply = state.range(1) != 0;
  Setup& s = Files();
  ipsfix::WriteFileBytes(s.program, ipsfix::ProgramWithPatch(Shape(shape), 200000));
  patch::PatchSession session{.StartDir = s.dir.Path(), .ProgramPath = s.program};
  ipsfix::QuietHost host;
  host.target = s.target;
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rtl::CopyFileReplacing(s.pristine, s.target);
    patch::RunPreview(session, host);  // as before every apply
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    if (apply)
      patch::RunApply(session, host);
    else
      patch::RunPreview(session, host);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  Record(state, std::string(apply ? "apply/" : "preview/") + kShapeNames[shape], total);
}

// The record list alone, as a walk fills it for the 200,000-record shape:
// a new list each time (its memory mostly reused from the last), four cells
// and a row a record, then every action cell read back as the apply walk
// does.
void BM_RecordList(benchmark::State& state) {
  constexpr int kRecords = 200000;
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    patch::RecordGrid grid;
    grid.SetRowCount(1);
    for (int i = 0; i < kRecords; ++i) {
      const int32_t offset = i * 83;
      grid.SetNumber(0, i, i + 1, patch::NumberForm::Decimal);
      grid.SetNumber(1, i, offset, patch::NumberForm::Hex);
      grid.SetNumber(2, i, offset + 7, patch::NumberForm::Hex);
      grid.SetExecute(3, i);
      grid.SetRowCount(grid.RowCount() + 1);
    }
    int execute = 0;
    for (int i = 0; i < kRecords; ++i) execute += grid.CellIsExecute(3, i);
    benchmark::DoNotOptimize(execute);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  Record(state, "record_list_200k", total);
}

void BM_Locator(benchmark::State& state) {
  Setup& s = Files();
  const std::string path = s.dir.File("img");
  ipsfix::WriteFileBytes(path, ipsfix::ProgramWithPatch(IpsWriter().Patch(), 1u << 20));
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    rtl::File self;
    self.Open(path);
    benchmark::DoNotOptimize(patch::LocatePayload(self));
    self.Close();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  Record(state, "locator_1MiB", total);
}

// The size and CRC-32 pass of a verified copy over the 16 MiB target.
void BM_Stamp(benchmark::State& state) {
  Setup& s = Files();
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(patch::StampOfFile(s.pristine));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  Record(state, "stamp_16MiB", total);
}

// A verified copy given a large file of neither size: the time to its
// question (a 3 GiB sparse file; the size alone decides, nothing is read).
void BM_QuestionFor3GiB(benchmark::State& state) {
  Setup& s = Files();
  const std::string big = s.dir.File("big.bin");
  ipsfix::WriteFileBytes(big, {});
  std::filesystem::resize_file(big, 3ull << 30);
  ipsfix::WriteFileBytes(s.program, ipsfix::ProgramWithPatch(IpsWriter().Plain(5, {1}).Patch(), 200000));
  patch::PatchSession session{
      .StartDir = s.dir.Path(), .ProgramPath = s.program, .Check = patch::CheckRecord{{200000, 1}, {210000, 2}}};
  ipsfix::QuietHost host;  // answers No: the pass ends at the question
  host.target = big;
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    patch::RunPreview(session, host);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  std::filesystem::remove(big);
  Record(state, "question_3GiB", total);
}

BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_QuestionFor3GiB)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Stamp)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Pass)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Locator)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RecordList)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double cp = g_ms.count("cp") ? g_ms["cp"] : 0;
  auto ratio = [cp](double ms) { return cp > 0 ? ms / cp : 0.0; };
  std::printf("\ncp of the 16 MiB target: %.2f ms\n", cp);
  std::printf("%-14s %10s %9s %12s %10s\n", "shape", "apply ms", "apply/cp", "preview ms", "preview/cp");
  for (const char* shape : kShapeNames) {
    const double apply = g_ms[std::string("apply/") + shape];
    const double preview = g_ms[std::string("preview/") + shape];
    std::printf("%-14s %10.2f %9.2f %12.2f %10.2f\n", shape, apply, ratio(apply), preview, ratio(preview));
  }
  std::printf("locator_1MiB: %.2f ms\n", g_ms["locator_1MiB"]);
  std::printf("record_list_200k: %.2f ms (%.1f ns a record: four cells set, a row added, its action read)\n",
              g_ms["record_list_200k"], g_ms["record_list_200k"] * 1e6 / 200000);
  std::printf("stamp_16MiB: %.2f ms (%.2fx cp)\n", g_ms["stamp_16MiB"], cp > 0 ? g_ms["stamp_16MiB"] / cp : 0.0);
  std::printf("question_3GiB: %.3f ms (a verified copy given a 3 GiB file of neither size)\n", g_ms["question_3GiB"]);
  std::printf("goal: apply/cp and preview/cp within 3; locator_1MiB under 10 ms; question_3GiB under 50 ms\n");
  return 0;
}
