// The preview pass ("Select file") and the apply pass ("Patch!"), step by
// step in the order the window's behaviour depends on. I/O failures are not
// caught: they leave the pass as rtl::IoError at the step that failed.
#include "patch/passes.h"

#include "patch/bps_passes.h"
#include "patch/locator.h"
#include "patch/progress.h"
#include "patch/record_walk.h"
#include "patch/undo_journal.h"
#include "runtime/fs.h"
#include "runtime/io.h"

namespace patch {
namespace {

// The program's file opened and positioned at the first record, then the
// target: the target is opened only once the payload was found.
void OpenBoth(const PatchSession& session, rtl::File& self, rtl::File& target) {
  self.Open(session.ProgramPath, rtl::File::Access::ReadOnly);
  LocatePayload(self);
  target.Open(session.FileName);
}

void DropTerminatorRow(RecordGrid& grid) { grid.SetRowCount(grid.RowCount() - 1); }

// The apply pass's backup: the target copied beside itself, then renamed to
// the first of NAME_backup, NAME_backup2, ... that nothing has, so an
// earlier backup (perhaps the only copy of the unpatched file) is never
// replaced; and a message either way. After a failed copy the user decides
// whether the pass goes on without one: false when not.
// The backup's file name goes to backupName, empty when none was made.
bool MakeBackup(const PatchSession& session, PatchHost& host, std::string& backupName) {
  rtl::SetCurrentDir(session.StartDir);
  const std::string base = session.FileName + "_backup";
  // Copied under a temporary name and renamed once flushed, so that a copy
  // cut off by a kill never sits under a backup's name.
  const std::string copy = base + kPartial;
  std::string backup = base;
  HostProgress copying(host, WorkStage::Copying);
  int code = RemoveStaleTemporary(copy);
  if (!code) code = rtl::CopyToNewFile(session.FileName, copy, &copying);
  if (!code) {
    code = rtl::RenameNoReplace(copy, backup);
    for (int n = 2; code == rtl::kNameTaken && n < 10000; ++n)
      code = rtl::RenameNoReplace(copy, backup = base + rtl::DecimalText(n));
    if (code) rtl::DeleteFileAt(copy);  // made new above: ours
  }
  if (code == 0) {
    backupName = rtl::FileNamePart(backup);
    host.ShowMessage("Backup copy of the file: " + backupName);
    return true;
  }
  host.ShowMessage("Backup copy of the file " + rtl::FileNamePart(session.FileName) + "_backup has not been created!");
  return host.AskYesNo("Patch the file without a backup copy?");
}

// A verified copy judges the target again as it is at "Patch!": the stamp
// the preview judged goes on without a word; any other (the file was
// replaced or changed since) gets the preview's decision anew, and a file it
// refuses is no longer selected, as after the preview.
bool StillAccepted(PatchSession& session, PatchHost& host) {
  if (!session.Check) return true;
  HostProgress checking(host, WorkStage::Checking);
  if (StampOfFile(session.FileName, &*session.Check, &checking) == session.JudgedStamp) return true;
  if (TargetAccepted(session, host, &session.JudgedStamp)) return true;
  session.FileSelected = 0;
  return false;
}

// The last message of the apply pass.
std::string ResultMessage(const PatchSession& session, PatchHost& host, const std::string& backupName) {
  HostProgress checking(host, WorkStage::Checking);
  if (!session.Check || StampOfFile(session.FileName, nullptr, &checking) == session.Check->result)
    return "Operation completed!";
  std::string text = "The patched file does not match the expected result. ";
  if (backupName.empty()) return text + "No backup copy was made.";
  return text + "The backup copy is " + backupName + ".";
}

}  // namespace

// The chosen file against the program's own file and the check record,
// before the preview touches anything. The original goes on silently (also
// when the patch changes nothing, so that the original is the result too).
bool TargetAccepted(const PatchSession& session, PatchHost& host, FileStamp* judged) {
  // By identity, not by name: a hard link or another spelling of the path
  // is the program all the same.
  if (rtl::SameFile(session.FileName, session.ProgramPath)) {
    host.ShowMessage(kIsProgram);
    return false;
  }
  if (!session.Check) return true;
  HostProgress checking(host, WorkStage::Checking);
  const FileStamp target = StampOfFile(session.FileName, &*session.Check, &checking);
  if (judged) *judged = target;
  if (target == session.Check->original) return true;
  if (target == session.Check->result) {
    host.ShowMessage(kAlreadyPatched);
    return false;
  }
  // Appended in place rather than joined with +: no temporaries, which keeps
  // patcher.exe within its size.
  std::string question = "This file is not the one this patch was made for (size ";
  question += rtl::DecimalText(static_cast<int64_t>(target.size));
  question += ", expected ";
  question += rtl::DecimalText(static_cast<int64_t>(session.Check->original.size));
  question += "). Patch it anyway?";
  return host.AskYesNo(question);
}

void RunPreview(PatchSession& session, PatchHost& host) {
  session.FileSelected = 0;
  if (host.ChooseFile(kFileFilter, kDialogTitle, session.FileName)) session.FileSelected = 1;
  if (session.FileSelected == 0) {
    host.ShowMessage("Please open the file!");
    return;
  }
  // Before anything looks at the file: a verified copy then sees it as it
  // was before the pass that was cut off.
  const RecoveryReport recovery = RecoverTarget(session.FileName, session.ProgramPath);
  if (!recovery.text.empty()) host.ShowMessage(recovery.text);
  if ((recovery.result != Recovery::None && recovery.result != Recovery::Undone) ||
      (!RunBpsPreview(session, host) && !TargetAccepted(session, host, &session.JudgedStamp))) {
    session.FileSelected = 0;
    return;
  }
  if (session.PayloadBps) return;
  session.RecordGrid.SetRowCount(1);
  rtl::SetCurrentDir(session.StartDir);
  rtl::File self, target;
  OpenBoth(session, self, target);
  HostProgress listing(host, WorkStage::Listing);
  WalkRecords(self, target, session.RecordGrid, WalkMode::Preview, &listing);
  self.Close();
  target.Close();
  DropTerminatorRow(session.RecordGrid);
  host.EnablePatchButton(true);
  host.SetStatus(kStatusSelected, kBlue);
}

void RunApply(PatchSession& session, PatchHost& host) {
  if (session.FileSelected == 0) {
    host.ShowMessage("Please open the file...");
    return;
  }
  if (!(session.PayloadBps ? BpsStillAccepted(session, host) : StillAccepted(session, host))) return;
  session.TargetChanged = session.JournalKept = false;
  // A backup that failed and a No leave everything as before the click.
  std::string backupName;
  if (host.BackupChecked() && !MakeBackup(session, host, backupName)) return;
  if (session.PayloadBps) return RunBpsApply(session, host);
  session.RecordGrid.SetRowCount(1);
  rtl::File self, target;
  OpenBoth(session, self, target);
  // A first walk over the headers tells how far the records reach; the
  // target is grown to that before any byte of it changes. Should the disk
  // not have the room, the pass ends here with the target as it was, and a
  // payload cut short ends here too, in the preview's walk, which leaves the
  // list and the error that walk does.
  const uint64_t firstRecord = self.Position();
  uint64_t reach;
  Coverage coverage;
  if (!MeasureRecords(self, reach, &coverage)) {
    self.Seek(firstRecord);
    reach = WalkRecords(self, target, session.RecordGrid, WalkMode::Preview);
  }
  UndoJournal journal;
  if (session.Journaled) journal.Begin(session.FileName, session.ProgramPath, coverage);
  try {
    target.Reserve(reach);
    session.TargetChanged = true;
    session.RecordGrid.SetRowCount(1);
    self.Seek(firstRecord);
    HostProgress patching(host, WorkStage::Patching);
    WalkRecords(self, target, session.RecordGrid, WalkMode::Apply, &patching);
    DropTerminatorRow(session.RecordGrid);
    self.Close();
    target.Flush();  // "Operation completed!" only once the bytes are on the device
    target.Close();
  } catch (...) {
    // Whatever stopped the pass (an I/O error, or the host's interrupt from
    // Progress), the held writes go unwritten and the old bytes go back,
    // before anyone is told.
    target.Abandon();
    journal.Abort(session.TargetChanged, session.JournalKept);
    throw;
  }
  journal.Finish();
  host.EnablePatchButton(false);
  host.SetStatus(kStatusDone, kGreen);
  host.ShowMessage(ResultMessage(session, host, backupName));
}

}  // namespace patch
