#include "music/core/song.h"

#include <cstdint>

#include "music/core/mixer.h"
#include "music/core/module_format.h"
#include "music/core/sequencer.h"

namespace music {

LoadError StartSong(SongState& song, ModuleHeap& heap) {
  static_cast<PlayState&>(song) = PlayState{};
  const size_t voices = AlignUp(sizeof(Voice) * song.numChannels);
  auto* block = static_cast<uint8_t*>(heap.Alloc(voices + sizeof(Channel) * song.numChannels));
  if (block == nullptr) return LoadError::OutOfMemory;
  song.voices = reinterpret_cast<Voice*>(block);
  song.channels = reinterpret_cast<Channel*>(block + voices);
  for (int i = 0; i < song.numChannels; ++i) {
    song.voices[i].slot[0].stepWhole = 1;  // 1.0 in 32.32; the second slot keeps 0
    song.channels[i].slot = &song.voices[i].slot[0];
  }
  SetTempo(song, song.defaultBpm);
  song.globalVolume = 64;
  song.speed = song.defaultTempo;
  song.globalSlideMemory = song.globalSlideStart;
  song.pendingOrder = 0;
  song.pendingRow = 0;
  return LoadError::Ok;
}

// Not inlined into its callers: it keeps the core's lack of unwind tables.
[[gnu::noinline]] LoadError LoadModule(SongState& song, bytes::ByteSpan module, ModuleHeap& heap, CutReport* cut) {
  // A failed load leaves no play state of an earlier song behind.
  static_cast<PlayState&>(song) = PlayState{};
  const LoadError error = FormatOf(module).Read(song, module, heap, cut);
  if (error != LoadError::Ok) return error;
  PrepareSamples(song, heap);
  return StartSong(song, heap);
}

}  // namespace music
