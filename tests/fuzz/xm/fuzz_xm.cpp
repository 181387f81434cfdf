// LoadModule, two seconds of RenderBlock and then MeasureSong from where the
// render left the song, over fuzzed XM files, each input on a fresh ArenaHeap;
// before them the tools' check of what the start shows, and the loader's count
// of what a cut lacks, whose exact count must grow by one with each byte cut,
// and what the tools make of the loader's walk (a cut, a claim or an older
// layout is always said).
#include <cstddef>
#include <cstdint>

#include "music/core/heap.h"
#include "music/core/loader.h"
#include "music/core/render.h"
#include "music/core/song.h"
#include "music/core/song_length.h"
#include "tools/common/module_input.h"

namespace {
constexpr int kBlocks = 2 * music::kOutputRate / music::kBlockFrames;
// Large enough for every real module; a tiny input that declares thousands of
// long patterns fails as out of memory instead of exhausting the fuzzer.
constexpr size_t kHeapLimit = 64u << 20;
// Rows MeasureSong may play: enough for the seeds' songs to end or repeat,
// few enough to keep an input that never does quick.
constexpr uint32_t kMeasureRows = 512;
// The cut's count loads the module twice more: only for the smaller inputs.
constexpr size_t kCutCheckBytes = 64u << 10;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bytes::ByteSpan file(data, size);
  (void)tools::InputKindText(tools::KindOfInput(file));
  if (size <= kCutCheckBytes) {
    const tools::ModuleWalk walk = tools::WalkModule(file);
    if (tools::ModuleLayoutText(walk).empty() ==
        (walk.cut.Cut() || !walk.claim.empty() || tools::IsOlderLayout(walk.version)))
      __builtin_trap();
    if (walk.crowded && tools::CrowdedInstrumentText(walk).empty()) __builtin_trap();
  }
  static auto* state = new music::RenderState;
  music::CutReport cut;
  if (size > 0 && size <= kCutCheckBytes) {
    const tools::CutShort shorter = tools::CountMissingBytes(file.first(size - 1));
    if (tools::CountMissingBytes(file).exact && shorter.exact) {
      music::ArenaHeap scratch;
      scratch.Create();
      music::ReadModule(state->song, file, scratch, &cut);
      // Bytes past the records' end (missing 0) may take the cut first.
      const bool right =
          cut.missingBytes > 0 ? shorter.missingBytes == cut.missingBytes + 1 : shorter.missingBytes <= 1;
      if (!right) __builtin_trap();
    }
  }
  music::ArenaHeap heap;
  if (!heap.Create()) return 0;
  heap.SetLimit(kHeapLimit);
  if (music::LoadModule(state->song, file, heap, &cut) != music::LoadError::Ok) return 0;
  state->stopAtEnd = size % 2 == 1;  // both endings of the order list
  int16_t block[music::kBlockFrames * 2];
  for (int b = 0; b < kBlocks; ++b)
    if (music::RenderBlock(*state, block) == music::BlockResult::Ended) break;
  music::MeasureSong(state->song, kMeasureRows);
  return 0;
}
