// The module bytes of MusicStart's file and resource sources: the file read
// whole into the song's heap, the RT_RCDATA resource where it lies (the
// runtime's lookup of the image's resources).
#pragma once

#include <cstdint>

#include "common/byte_reader.h"
#include "music/core/heap.h"

namespace music {

// The named file (UTF-8), read whole into `heap`; empty when it cannot be
// opened or read, so the load fails on the empty header.
bytes::ByteSpan ReadFileInto(const char* name, ModuleHeap& heap);

// The RT_RCDATA resource `name` in the module `module` (0 = the program
// itself); empty when there is none.
bytes::ByteSpan ResourceBytes(const char* name, uintptr_t module);

}  // namespace music
