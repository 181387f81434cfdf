// ReadModule: XM bytes -> the module model in a ModuleHeap. LoadModule
// (song.h) makes a playable song of it.
#pragma once

#include <cstdint>

#include "common/byte_reader.h"
#include "music/core/heap.h"
#include "music/core/model.h"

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

// What the records of a module declare past the end of its bytes, followed
// along the loader's own walk. Once a record's own header lies past the end,
// the sizes behind it are unknown: the count is then a lower bound, and the
// unseen counts say which records it leaves out.
struct CutReport {
  uint64_t missingBytes = 0;
  bool exact = true;
  uint32_t unseenPatterns = 0;
  uint32_t unseenInstruments = 0;
};

// Fills only the module; on failure returns at once, leaving whatever it had
// allocated in the heap. Pattern rows are weighed against the bytes that
// remain before their cells are allocated, so cells past the end cost no
// memory. So are samples: one that the bytes cut short keeps only the frames
// they reach, whatever length it declares (below 4194304 frames), and
// describes the rest (Sample::cut). `cut`, when given, receives what the
// bytes lack (not exact when the module is refused: the walk ended early).
LoadError ReadModule(Module& module, bytes::ByteSpan bytes, ModuleHeap& heap, CutReport* cut = nullptr);

// The header's two text fields, which the player itself never reads: the
// song's title and the name of the tracker that saved it, each without its
// trailing blanks and zeros, control bytes shown as '.'.
struct ModuleNames {
  char title[21];
  char tracker[21];
};
ModuleNames ReadModuleNames(bytes::ByteSpan bytes);

// Whether the bytes start with the XM ID text (some trackers write "module"
// in lower case, so letters match in either case).
bool HasXmMark(bytes::ByteSpan bytes);

}  // namespace music
