// BPS behind the format boundary (patch/format.h): a new file that replaces
// the target. A BPS patch reads its source anywhere while it writes, so the
// target cannot be patched in place: the result goes into a new file beside
// it, is checked against the patch's target CRC-32 and flushed, and then
// takes the target's place in one step. The patch itself knows the file it
// was made for (size and CRC-32), so a BPS copy judges the chosen file as a
// verified copy does, with the same texts.
#pragma once

#include "patch/format.h"

namespace patch::bps {

// The largest file the program patches: sizes beyond 32 bits are refused.
inline constexpr uint64_t kLargestFile = 0xFFFFFFFFu;
// A copier header: 512 bytes before data that comes in blocks of 32 KiB. A
// file with one before the source is patched behind it, the header kept.
inline constexpr uint64_t kCopierHeader = 512;
inline constexpr uint64_t kCopierBlock = 32 << 10;

extern const PatchFormat kFormat;

}  // namespace patch::bps
