// ReadModule: XM bytes -> the module model in a ModuleHeap. LoadModule
// (render.h) makes a playable song of it.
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

// Fills only the module; on failure returns at once, leaving whatever it had
// allocated in the heap.
LoadError ReadModule(Module& module, SourceReader& source, ModuleHeap& heap);

// The header's two text fields, which the player itself never reads: the
// song's title and the name of the tracker that saved it, each without its
// trailing blanks and zeros, control bytes shown as '.'.
struct ModuleNames {
  char title[21];
  char tracker[21];
};
ModuleNames ReadModuleNames(SourceReader& source);

}  // namespace music
