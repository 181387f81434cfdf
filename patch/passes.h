// The two patch passes behind "Select file" and "Patch!". Form1's click
// handlers hand these the window's PatchSession. Every I/O failure leaves
// the pass as rtl::IoError (the handler does not catch it; the top-level
// report does).
#pragma once

#include <string>

#include "patch/file_check.h"
#include "patch/host.h"
#include "patch/record_grid.h"

namespace patch {

// What the passes work on, owned by the session: a front end (the window,
// stubsmith's console host) keeps one, hands it to every pass and reads
// back what it needs to show or keep.
struct PatchSession {
  // Each member starts empty, so a session names only what it sets.
  int FileSelected = 0;            // 1 after a file was chosen
  std::string StartDir{};          // the start directory (UTF-8, like every file name)
  std::string FileName{};          // the open dialog's file name, kept between dialogs
  patch::RecordGrid RecordGrid{};  // the record list
  std::string ProgramPath{};       // full path of the running program (rtl::ProgramPath())
  // The program's FILECHECK record; without it the passes check nothing.
  std::optional<CheckRecord> Check = std::nullopt;
  // What the check judged at "Select file"; the apply pass asks nothing
  // more while the target still gives the same.
  FileStamp JudgedStamp{};
  // Set by the apply pass once it may have changed a byte of the target:
  // an error before that left the target as it was, and so did one after
  // it that the undo journal put right (it then clears it again).
  bool TargetChanged = false;
  // Set when a failed pass could not put the target back: its journal stays
  // beside it, for the next time it is chosen.
  bool JournalKept = false;
  // False where the target is a temporary copy of the caller's own (the
  // tools' -o, verify, make): a pass cut off there leaves nothing anyone
  // needs put back, so no undo journal is written beside it.
  bool Journaled = true;
  // Set by the preview: the program's payload is BPS (patch/bps_passes.h),
  // its header at PayloadAt in the program's file; CopierHeader: the bytes
  // of a copier header that the chosen file has before the data the patch
  // was made for (0 or 512), kept as they are.
  bool PayloadBps = false;
  uint32_t PayloadAt = 0;  // files of the program reach 4 GiB - 1 at most
  uint32_t CopierHeader = 0;
};

// Texts and colours the passes show.
inline constexpr const char* kFileFilter = "Any file (*.*)|*.*";
inline constexpr const char* kDialogTitle = " Please open the file...";
inline constexpr const char* kStatusSelected = "     Status: file selected!";
inline constexpr const char* kStatusDone = "     Status: done!";
inline constexpr const char* kAlreadyPatched = "This file is already patched.";
inline constexpr const char* kIsProgram = "This file is the patch program itself.";
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kGreen{0, 128, 0};

// Both passes read the payload from the program's own file, opened for
// reading only and shared (a running program allows that), so nothing is
// ever copied beside the program.
//
// OnSelectFileClick's body: dialog, recovery of a patch of the chosen file
// that was cut off (patch/undo_journal.h), locate, walk without writing. A
// recovery that cannot be made, the program itself as the target, and with a check record the patched result
// or a file the user does not want patched, stop the pass as a cancelled
// dialog does, before anything else has changed.
void RunPreview(PatchSession& session, PatchHost& host);

// The preview's decision on session.FileName, with its messages and its
// question, before it opens anything for writing: false to stop. Others may
// ask it first (stubsmith, before copying a large file it would refuse).
// With a check record, the stamp it judged goes to judged.
bool TargetAccepted(const PatchSession& session, PatchHost& host, FileStamp* judged = nullptr);

// OnPatchClick's body: with a check record, the target judged again where it
// is no longer what the preview judged; optional backup under a name nothing
// has yet (after a failed one, patching goes on only on a Yes), the undo
// journal, the target grown to its final size, walk writing every record,
// flush, journal removed, report completion (with a check record: only when
// the target now is the expected result). Anything that leaves the pass
// once the journal is written (an IoError or any other exception, such as
// one a host raises from Progress) first puts the target back from it; an
// IoError then says so in one more line of its text.
void RunApply(PatchSession& session, PatchHost& host);

}  // namespace patch
