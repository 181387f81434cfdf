// LoadModule: XM bytes -> the module model in PlayerHeap.
#pragma once

#include "music/heap.h"
#include "music/model.h"
#include "music/source.h"

namespace music {

// Why a module was refused; Ok is success. LoadErrorText names the rule.
enum class LoadError {
  Ok = 0,
  NoPatterns,
  BadSongLength,
  BadChannelCount,
  OutOfMemory,
  TooManySamples,
  BadSampleHeaderSize,
  SampleTooLong,
  ZeroRowPattern,  // only if the loader chooses to refuse these
};
const char* LoadErrorText(LoadError error);

LoadError LoadModule(SongState& song, SourceReader& source, PlayerHeap& heap);

}  // namespace music
