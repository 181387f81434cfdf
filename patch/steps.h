// The passes behind "Select file" and "Patch!", as steps that return what
// happened.
//
// How a front end drives them: it keeps one PatchSession, and for each click
// calls that click's steps in turn while each result's verdict says so:
//   "Select file": its open dialog, then SelectFile, JudgeFile, ListRecords;
//   "Patch!":      Recheck, then BackUp, then PatchTarget.
// GoesOn: the next step follows. Asks: the front end puts the question
// (result.say) to the user, notes the answer in the click's Answers and
// calls the next step with them. Stops: the click is over. Selected and
// Patched: the click is over and went through. Every result is shown as its
// note, then its say (TextOf gives their texts), and the Patch! button and
// the status line change as Present in patch/passes.cpp shows them.
// No step waits for the user, and nothing a step did is done again after
// its question: a front end that cannot wait (a web page) keeps the session
// and the answers between the user's clicks. One that can runs the steps
// with RunPreview and RunApply (patch/passes.h) over a PatchHost.
//
// Long steps report their progress to the sink they are given. Every I/O
// failure leaves a step as rtl::IoError (the window's top-level report
// shows it); session.TargetChanged and JournalKept then say what became of
// the file.
#pragma once

#include <optional>
#include <string>

#include "patch/file_check.h"
#include "patch/progress.h"
#include "patch/record_grid.h"
#include "patch/texts.h"

namespace patch {

// The patch formats the program reads, in the order of kFormats
// (patch/format.h).
enum class PayloadFormat : uint8_t { Ips, Bps };

// What the steps work on, owned by the session: a front end (the window,
// stubsmith's console host) keeps one, hands it to every step and reads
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
  // Set by the preview: the program's payload's format (patch/format.h),
  // its header at PayloadAt in the program's file; CopierHeader: the bytes
  // of a copier header that the chosen file has before the data the patch
  // was made for (0 or 512), kept as they are (patch/bps/bps_steps.h).
  PayloadFormat Payload = PayloadFormat::Ips;
  uint64_t PayloadAt = 0;
  uint32_t CopierHeader = 0;
  // The backup this click of "Patch!" made (its file name), empty when none.
  std::string BackupName{};
  // The question the last step asked (Say::Nothing when none): the next
  // step reads its answer.
  Say Asked = Say::Nothing;
};

// The user's answers to this click's questions so far.
struct Answers {
  bool patchAnyway = false;    // Say::NotTheOriginal
  bool withoutBackup = false;  // Say::WithoutBackup
  void Note(Say question, bool yes) { (question == Say::NotTheOriginal ? patchAnyway : withoutBackup) = yes; }
};

enum class Verdict : uint8_t {
  GoesOn,    // call the next step
  Asks,      // put say to the user, then call the next step with the answer
  Stops,     // the click is over: the file was not (or not wholly) taken
  Selected,  // "Select file" went through: "Patch!" is enabled
  Patched,   // "Patch!" went through: the file is patched
};

// What a step did: its verdict, and what it says, in order: note, then say
// (the question when the verdict is Asks). parts fills in their texts.
struct StepResult {
  Verdict verdict = Verdict::GoesOn;
  Say note = Say::Nothing;
  Say say = Say::Nothing;
  Parts parts{};
};

// Both passes read the payload from the program's own file, opened for
// reading only and shared (a running program allows that), so nothing is
// ever copied beside the program.

// After the open dialog (chosen: it gave session.FileName): a patch of the
// chosen file that was cut off is put back first (patch/undo_journal.h),
// and said (Undone); one that cannot be put back stops, the file no longer
// selected. A cancelled dialog stops too.
StepResult SelectFile(PatchSession& session, bool chosen);

// The payload found and the chosen file judged, before anything is opened
// for writing: the program itself as the target, and with a check record
// the patched result, stop with the file no longer selected; a file that is
// not the original asks.
StepResult JudgeFile(PatchSession& session, ProgressSink& progress);

// The rest of "Select file": the records listed by a walk that writes
// nothing (IPS), and Selected. After a No to JudgeFile's question: Stops,
// the file no longer selected.
StepResult ListRecords(PatchSession& session, const Answers& answers, ProgressSink& progress);

// The start of "Patch!": with a check record, the file judged again where it
// is no longer what "Select file" judged (the same refusals and question).
StepResult Recheck(PatchSession& session, ProgressSink& progress);

// After Recheck (a No to its question stops here, the file no longer
// selected): the room a BPS result needs on the file's volume, then with
// wanted (the backup box) the backup under a name nothing has yet. A backup
// that fails asks whether to patch without one.
StepResult BackUp(PatchSession& session, const Answers& answers, bool wanted, ProgressSink& progress);

// After BackUp (a No to its question stops here, everything as before the
// click): the file patched, Patched with the check's answer: Completed, or
// with a check record NotTheResult where the file now is not the expected
// result. In place (IPS) under the undo journal: anything that leaves the
// step once the journal is written (an IoError or any other exception, such
// as one a sink raises from Progress) first puts the target back from it;
// an IoError then says so in one more line of its text.
StepResult PatchTarget(PatchSession& session, const Answers& answers, ProgressSink& progress);

// The judgement of session.FileName alone, for a caller that wants it before
// it copies a large file it would refuse (stubsmith's -o): GoesOn, Stops
// (IsProgram, AlreadyPatched) or Asks (NotTheOriginal). With a check record,
// the stamp judged goes to session.JudgedStamp.
StepResult JudgeTarget(PatchSession& session, ProgressSink& progress);

}  // namespace patch
