// The BPS decoder of patcher.exe itself, over the runtime's files: sizes up
// to 4 GiB - 1, the patch read on through the program's file, the source
// through its block cache, the result through a buffer of 1 MiB into a new
// file. bps_format.h's decoder serves the tools; its windows and 64-bit
// sizes cost the 32-bit program's image more than twice what this one does.
// Both are held to the tests' model over the same random patches, and to
// Flips' patches by the interchange test.
#pragma once

#include <cstdint>

#include "patch/bps/bps_format.h"
#include "runtime/fs.h"
#include "runtime/io.h"

namespace patch::bps {

struct FileLayout {
  uint32_t sourceSize = 0, targetSize = 0;
  uint32_t sourceCrc = 0, targetCrc = 0;
};

// Walks the patch whose "BPS1" starts at `at` in patch: every action
// checked against the sizes before it is used, then the patch CRC. Without
// a target nothing else is read. With one, the result goes into target (an
// empty file, opened for reading and writing) from targetAt on, SourceRead
// and SourceCopy read source from sourceAt on, and the result's CRC is
// compared with the patch's. Sizes beyond 32 bits are NumberTooLarge; bytes
// that end too soon raise rtl::IoError (EndOfFile), as every read does.
Fault WalkFile(rtl::File& patch, uint32_t at, FileLayout& layout, rtl::File* source = nullptr, uint32_t sourceAt = 0,
               rtl::File* target = nullptr, uint32_t targetAt = 0, rtl::Progress* progress = nullptr);

}  // namespace patch::bps
