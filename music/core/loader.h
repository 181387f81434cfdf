// LoadModule: XM bytes -> the module model in a ModuleHeap.
#pragma once

#include "music/core/heap.h"
#include "music/core/model.h"
#include "music/core/source.h"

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

LoadError LoadModule(SongState& song, SourceReader& source, ModuleHeap& heap);

// The header's two text fields, which the player itself never reads: the
// song's title and the name of the tracker that saved it, each without its
// trailing blanks and zeros, control bytes shown as '.'.
struct ModuleNames {
  char title[21];
  char tracker[21];
};
ModuleNames ReadModuleNames(SourceReader& source);

}  // namespace music
