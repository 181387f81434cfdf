// The steps' parts for a program that carries a BPS payload. A BPS patch
// reads its source anywhere while it writes, so the target cannot be patched
// in place: the result goes into a new file beside it, is checked against
// the patch's target CRC-32 and flushed, and then takes the target's place in
// one step. The patch itself knows the file it was made for (size and
// CRC-32), so a BPS copy judges the chosen file as a verified copy does, with
// the same texts.
#pragma once

#include "patch/steps.h"

namespace patch {

// The largest file the program patches: sizes beyond 32 bits are refused.
inline constexpr uint64_t kLargestFile = 0xFFFFFFFFu;
// A copier header: 512 bytes before data that comes in blocks of 32 KiB.
inline constexpr uint64_t kCopierHeader = 512;
inline constexpr uint64_t kCopierBlock = 32 << 10;

// Finds the program's payload: false, with nothing else done, when it is
// IPS. A BPS payload is checked whole, and its source and result become the
// session's check record.
bool LocateBps(PatchSession& session);

// The chosen file against the patch's source and result: a file with a
// copier header before the source is taken with it (CopierHeaderKept);
// otherwise the verified copy's decision (JudgeTarget), its question
// included. The stamp judged goes to JudgedStamp.
StepResult JudgeBps(PatchSession& session, ProgressSink& progress);

// At "Patch!": the file judged again where it changed since the preview.
StepResult RecheckBps(PatchSession& session, ProgressSink& progress);

// The room on the file's volume for the result and, with backup, the backup:
// "Disk full" before anything is written.
void CheckFreeSpace(const PatchSession& session, bool backup);

// The result written, checked and put in the file's place.
StepResult PatchBps(PatchSession& session, ProgressSink& progress);

}  // namespace patch
