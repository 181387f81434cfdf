// A playable song from a module's bytes: the format the bytes show reads the
// module, the mixer prepares its samples, and the play state is set up.
#pragma once

#include "common/byte_reader.h"
#include "music/core/heap.h"
#include "music/core/loader.h"
#include "music/core/model.h"

namespace music {

// Sets up the play state of a loaded module: its voices and channels from the
// heap (every slot zero, each channel in its first slot, whose step is 1.0),
// the tempo, speed and global volume of the header, H's memory, and the first
// position, order 0 row 0. OutOfMemory when the voices find no room.
LoadError StartSong(SongState& song, ModuleHeap& heap);

// The module format's Read, the mixer's PrepareSamples, then StartSong.
// `cut`, when given, receives what the bytes lack.
LoadError LoadModule(SongState& song, bytes::ByteSpan module, ModuleHeap& heap, CutReport* cut = nullptr);

}  // namespace music
