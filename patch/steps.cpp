// The steps of "Select file" and "Patch!", in the order the window's
// behaviour depends on. I/O failures are not caught: they leave the step as
// rtl::IoError at the point that failed.
#include "patch/steps.h"

#include "patch/format.h"
#include "patch/locator.h"
#include "patch/undo_journal.h"
#include "runtime/fs.h"
#include "runtime/io.h"

namespace patch {
namespace {

StepResult Result(Verdict verdict, Say say = Say::Nothing) { return {verdict, Say::Nothing, say, {}}; }

// The question's answer, once: false where it was asked and answered No.
// Inlined: one more function of its own would cost patcher.exe a file
// alignment step in its unwind tables.
[[gnu::always_inline]] inline bool Declined(PatchSession& session, Say question, const Answers& answers) {
  const bool asked = session.Asked == question;
  session.Asked = Say::Nothing;
  return asked && !(question == Say::NotTheOriginal ? answers.patchAnyway : answers.withoutBackup);
}

// A result that asks notes its question in the session for the next step.
StepResult Noted(PatchSession& session, StepResult result) {
  if (result.verdict == Verdict::Asks) session.Asked = result.say;
  return result;
}

// The backup: the target copied beside itself, then renamed to the first of
// NAME_backup, NAME_backup2, ... that nothing has, so an earlier backup
// (perhaps the only copy of the unpatched file) is never replaced. Its file
// name goes to session.BackupName; false when none was made.
bool MakeBackup(PatchSession& session, ProgressSink& progress) {
  rtl::SetCurrentDir(session.StartDir);
  const std::string base = session.FileName + "_backup";
  // Copied under a temporary name and renamed once flushed, so that a copy
  // cut off by a kill never sits under a backup's name.
  const std::string copy = base + kPartial;
  std::string backup = base;
  HostProgress copying(progress, WorkStage::Copying);
  int code = RemoveStaleTemporary(copy);
  if (!code) code = rtl::CopyToNewFile(session.FileName, copy, &copying);
  if (!code) {
    code = rtl::RenameNoReplace(copy, backup);
    for (int n = 2; code == rtl::kNameTaken && n < 10000; ++n)
      code = rtl::RenameNoReplace(copy, backup = base + rtl::DecimalText(n));
    if (code) rtl::DeleteFileAt(copy);  // made new above: ours
  }
  if (code) return false;
  session.BackupName = rtl::FileNamePart(backup);
  return true;
}

// The check's answer on the patched file.
Say ResultCheck(const PatchSession& session, ProgressSink& progress) {
  HostProgress checking(progress, WorkStage::Checking);
  if (!session.Check || StampOfFile(session.FileName, nullptr, &checking) == session.Check->result)
    return Say::Completed;
  return Say::NotTheResult;
}

// What a new file's pass writes on the target's volume: the result, and
// the backup. Not there: "Disk full" before anything is written.
void CheckFreeSpace(const PatchSession& session, bool backup) {
  // The backup is of the whole file as judged, header and all.
  uint64_t wanted = session.Check->result.size + session.CopierHeader, free = 0;
  if (backup) wanted += session.JudgedStamp.size + session.CopierHeader;
  // A volume that does not say goes on: its writes still fail on their own.
  if (rtl::FreeSpaceBeside(session.FileName, free) == 0 && free < wanted)
    StopUnchanged(static_cast<int>(rtl::IoCode::DiskFull));
}

// An in-place format's payload written into the target under the undo
// journal: the target grown to the writes' reach before any byte of it
// changes, so that a disk without the room ends the pass with the target as
// it was. Inlined into its one caller, for the unwind tables as Declined.
[[gnu::always_inline]] inline StepResult PatchInPlace(PatchSession& session, const PatchFormat& format,
                                                      ProgressSink& progress) {
  rtl::File self, target;
  self.Open(session.ProgramPath, rtl::File::Access::ReadOnly);
  self.Seek(session.PayloadAt + format.headerSize);
  target.Open(session.FileName);
  Coverage coverage;
  const uint64_t reach = format.measure(session, self, target, coverage);
  UndoJournal journal;
  if (session.Journaled) journal.Begin(session.FileName, session.ProgramPath, coverage);
  try {
    target.Reserve(reach);
    session.TargetChanged = true;
    format.write(session, self, target, progress);
    self.Close();
    target.Flush();  // "Operation completed!" only once the bytes are on the device
    target.Close();
  } catch (...) {
    // Whatever stopped the pass (an I/O error, or the sink's interrupt from
    // Progress), the held writes go unwritten and the old bytes go back,
    // before anyone is told.
    target.Abandon();
    journal.Abort(session.TargetChanged, session.JournalKept);
    throw;
  }
  journal.Finish();
  return Result(Verdict::Patched, ResultCheck(session, progress));
}

// A new file's format: its result written beside the target, checked by the
// format, flushed and put in the target's place in one step, so that the
// file is the old or the new one at every instant.
StepResult PatchNewFile(PatchSession& session, const PatchFormat& format, ProgressSink& progress) {
  const std::string work = session.FileName + kPartial;
  if (const int code = RemoveStaleTemporary(work)) StopUnchanged(code);
  {
    rtl::PlainFile made;
    if (const int code = made.CreateHeld(work)) {
      if (code != static_cast<int>(rtl::IoCode::AccessDenied)) StopUnchanged(code);
      return Result(Verdict::Stops, Say::NoNewFile);
    }
  }
  bool done = false;
  {
    rtl::File result;
    try {
      result.Open(work);
      done = format.writeNew(session, progress, result);
      if (done) result.Flush();  // on the device before it takes the file's place
      result.Close();
      if (done)
        if (const int code = rtl::ReplaceWith(session.FileName, work)) StopUnchanged(code);
    } catch (...) {
      result.Abandon();
      rtl::DeleteFileAt(work);
      throw;
    }
  }
  if (!done) {
    rtl::DeleteFileAt(work);
    return Result(Verdict::Stops, Say::NotTheResultKept);
  }
  session.TargetChanged = true;
  return Result(Verdict::Patched, Say::Completed);
}

}  // namespace

// The chosen file against the program's own file and the check record,
// before the preview touches anything. The original goes on silently (also
// when the patch changes nothing, so that the original is the result too).
StepResult JudgeTarget(PatchSession& session, ProgressSink& progress) {
  // By identity, not by name: a hard link or another spelling of the path
  // is the program all the same.
  if (rtl::SameFile(session.FileName, session.ProgramPath)) return Result(Verdict::Stops, Say::IsProgram);
  if (!session.Check) return Result(Verdict::GoesOn);
  HostProgress checking(progress, WorkStage::Checking);
  const FileStamp target = session.JudgedStamp = StampOfFile(session.FileName, &*session.Check, &checking);
  if (target == session.Check->original) return Result(Verdict::GoesOn);
  if (target == session.Check->result) return Result(Verdict::Stops, Say::AlreadyPatched);
  StepResult ask = Result(Verdict::Asks, Say::NotTheOriginal);
  ask.parts.size = target.size;
  ask.parts.expected = session.Check->original.size;
  return ask;
}

StepResult SelectFile(PatchSession& session, bool chosen) {
  session.Asked = Say::Nothing;
  session.FileSelected = chosen ? 1 : 0;
  if (!chosen) return Result(Verdict::Stops, Say::NotChosen);
  // Before anything looks at the file: a verified copy then sees it as it
  // was before the pass that was cut off.
  const RecoveryReport recovery = RecoverTarget(session.FileName, session.ProgramPath);
  StepResult result = Result(Verdict::GoesOn, SayOf(recovery.result));
  if (recovery.result != Recovery::None && recovery.result != Recovery::Undone) {
    session.FileSelected = 0;
    result.verdict = Verdict::Stops;
  }
  result.parts.code = recovery.code;
  return result;
}

StepResult JudgeFile(PatchSession& session, ProgressSink& progress) {
  {
    rtl::File self;
    self.Open(session.ProgramPath, rtl::File::Access::ReadOnly);
    const PayloadAt found = LocateAnyPayload(self);
    session.Payload = found.format;
    session.PayloadAt = found.header;
    session.CopierHeader = 0;
    if (const auto open = FormatOf(session.Payload).open) open(session, self);
  }
  StepResult result = FormatOf(session.Payload).judge(session, progress);
  if (result.verdict == Verdict::Stops) session.FileSelected = 0;
  return Noted(session, result);
}

StepResult ListRecords(PatchSession& session, const Answers& answers, ProgressSink& progress) {
  if (Declined(session, Say::NotTheOriginal, answers)) {
    session.FileSelected = 0;
    return Result(Verdict::Stops);
  }
  rtl::SetCurrentDir(session.StartDir);
  if (const auto list = FormatOf(session.Payload).list) list(session, progress);
  return Result(Verdict::Selected);
}

// A verified copy judges the target again as it is at "Patch!": the stamp
// the preview judged goes on without a word; any other (the file was
// replaced or changed since) gets the preview's decision anew, and a file it
// refuses is no longer selected, as after the preview.
StepResult Recheck(PatchSession& session, ProgressSink& progress) {
  session.Asked = Say::Nothing;
  if (session.FileSelected == 0) return Result(Verdict::Stops, Say::NotSelected);
  StepResult result = Result(Verdict::GoesOn);
  if (session.Check) {
    HostProgress checking(progress, WorkStage::Checking);
    if (StampOfFile(session.FileName, &*session.Check, &checking, session.CopierHeader) != session.JudgedStamp)
      result = FormatOf(session.Payload).judge(session, progress);
  }
  if (result.verdict == Verdict::Stops) session.FileSelected = 0;
  return Noted(session, result);
}

StepResult BackUp(PatchSession& session, const Answers& answers, bool wanted, ProgressSink& progress) {
  if (Declined(session, Say::NotTheOriginal, answers)) {
    session.FileSelected = 0;
    return Result(Verdict::Stops);
  }
  if (!FormatOf(session.Payload).InPlace()) CheckFreeSpace(session, wanted);
  session.TargetChanged = session.JournalKept = false;
  session.BackupName.clear();
  if (!wanted) return Result(Verdict::GoesOn);
  if (MakeBackup(session, progress)) return Result(Verdict::GoesOn, Say::BackupMade);
  // After a failed copy the user decides whether the pass goes on without one.
  StepResult failed = Result(Verdict::Asks, Say::WithoutBackup);
  failed.note = Say::BackupFailed;
  return Noted(session, failed);
}

StepResult PatchTarget(PatchSession& session, const Answers& answers, ProgressSink& progress) {
  // A backup that failed and a No leave everything as before the click.
  if (Declined(session, Say::WithoutBackup, answers)) return Result(Verdict::Stops);
  const PatchFormat& format = FormatOf(session.Payload);
  return format.InPlace() ? PatchInPlace(session, format, progress) : PatchNewFile(session, format, progress);
}

}  // namespace patch
