#include "tools/stubsmith/song_check.h"

#include <algorithm>
#include <memory>

#include "music/core/heap.h"
#include "music/core/loader.h"
#include "music/core/render.h"
#include "music/core/source.h"

namespace stubsmith {
namespace {

// The memory source the program uses, counting the bytes the loader asks
// for past the end: a module cut short loads, and those bytes play as silence.
class CountingSource : public music::MemorySource {
 public:
  using MemorySource::MemorySource;
  void Read(void* destination, int32_t count) override {
    if (count > 0 && uint64_t{position_} + static_cast<uint32_t>(count) > length_)
      missing += uint64_t{position_} + static_cast<uint32_t>(count) - std::max(position_, length_);
    MemorySource::Read(destination, count);
  }
  uint64_t missing = 0;
};

}  // namespace

bool CheckSong(ByteSpan module, SongReport& report, std::string& error) {
  if (module.size() > UINT32_MAX) {
    error = "the song is larger than 4 GiB";
    return false;
  }
  auto state = std::make_unique<music::RenderState>();
  state->stopAtEnd = true;
  music::ArenaHeap heap;
  if (!heap.Create()) {
    error = "the player's heap could not be made";
    return false;
  }
  CountingSource source(module.data(), static_cast<uint32_t>(module.size()));
  source.Open();
  music::LoadError result = music::LoadModule(state->song, source, heap);
  source.Close();
  if (result != music::LoadError::Ok) {
    error = std::string("the player refuses the song: ") + music::LoadErrorText(result);
    return false;
  }
  report.channels = state->song.numChannels;
  report.missingBytes = source.missing;
  // Whole blocks until the end: the length the program plays before it loops.
  const uint64_t cap = static_cast<uint64_t>(kSongCapSeconds * 48000 / music::kBlockFrames);
  uint64_t blocks = 0;
  while (blocks < cap && music::RenderBlock(*state) == music::BlockResult::Rendered) ++blocks;
  report.endless = blocks == cap;
  report.seconds = static_cast<double>(blocks) * music::kBlockFrames / 48000.0;
  return true;
}

}  // namespace stubsmith
