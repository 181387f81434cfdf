// The passes for a program that carries a BPS payload. A BPS patch reads its
// source anywhere while it writes, so the target cannot be patched in place:
// the result goes into a new file beside it, is checked against the patch's
// target CRC-32 and flushed, and then takes the target's place in one step.
// The patch itself knows the file it was made for (size and CRC-32), so a BPS
// copy judges the chosen file as a verified copy does, with the same texts.
#pragma once

#include "patch/passes.h"

namespace patch {

// The largest file the program patches: sizes beyond 32 bits are refused.
inline constexpr uint64_t kLargestFile = 0xFFFFFFFFu;
// A copier header: 512 bytes before data that comes in blocks of 32 KiB.
inline constexpr uint64_t kCopierHeader = 512;
inline constexpr uint64_t kCopierBlock = 32 << 10;

inline constexpr const char* kCopierHeaderKept = "Its 512-byte copier header is kept, the data patched.";
inline constexpr const char* kNoNewFile = "This file's folder takes no new file.";
inline constexpr const char* kTooLarge = "This file is over 4 GiB - 1 byte.";

// The preview's work after the dialog when the program's payload is BPS:
// false, with nothing done, when it is IPS. Otherwise the payload is checked
// whole, the chosen file judged against the patch's source and result, and
// the file opened for writing once (it must take the new file's place); a
// file the pass refuses is no longer selected.
bool RunBpsPreview(PatchSession& session, PatchHost& host);

// "Patch!" for a BPS payload, after the preview chose the file, in two
// parts around the backup (made by RunApply, as for IPS): the file judged
// again where it changed since the preview, and the room on its volume for
// the result and the backup ("Disk full" before anything is written); then
// the result written, checked and put in the file's place.
bool BpsStillAccepted(PatchSession& session, PatchHost& host);
void RunBpsApply(PatchSession& session, PatchHost& host);

}  // namespace patch
