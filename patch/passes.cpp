// The preview pass ("Select file") and the apply pass ("Patch!"), step by
// step in the order the window's behaviour depends on. I/O failures are not
// caught: they leave the pass as rtl::IoError at the step that failed.
#include "patch/passes.h"

#include "patch/locator.h"
#include "patch/record_walk.h"
#include "runtime/fs.h"
#include "runtime/io.h"

namespace patch {
namespace {

// The program file's name as the backup messages show it.
std::string ProgramName(const PatchSession& session) { return rtl::FileNamePart(session.ProgramPath); }

// Self-copy opened and positioned at the first record, then the target: the
// target is opened only once the payload was found.
void OpenBoth(const PatchSession& session, rtl::File& self, rtl::File& target) {
  self.Open(SelfCopyPath(session.ProgramPath));
  LocatePayload(self);
  target.Open(session.FileName);
}

void DropTerminatorRow(RecordGrid& grid) { grid.SetRowCount(grid.RowCount() - 1); }

// The apply pass's backup: the target copied beside itself as NAME_backup, and
// a message either way; a failed copy does not stop the pass.
// Returns the backup's file name, empty when none was made.
std::string MakeBackup(const PatchSession& session, PatchHost& host) {
  rtl::SetCurrentDir(session.StartDir);
  const std::string backup = session.FileName + "_backup";
  if (rtl::CopyFileReplacing(session.FileName, backup)) {
    host.ShowMessage("Backup copy of the file: " + rtl::FileNamePart(backup));
    return rtl::FileNamePart(backup);
  }
  host.ShowMessage("Backup copy of the file " + rtl::FileNamePart(session.FileName) + "_backup has not been created!");
  return "";
}

// The chosen file against the check record, before the preview touches
// anything: true to go on. The original goes on silently (also when the
// patch changes nothing, so that the original is the result too).
bool TargetAccepted(const PatchSession& session, PatchHost& host) {
  const FileStamp target = StampOfFile(session.FileName);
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

// The last message of the apply pass.
std::string ResultMessage(const PatchSession& session, const std::string& backupName) {
  if (!session.Check || StampOfFile(session.FileName) == session.Check->result) return "Operation completed!";
  std::string text = "The patched file does not match the expected result. ";
  if (backupName.empty()) return text + "No backup copy was made.";
  return text + "The backup copy is " + backupName + ".";
}

}  // namespace

std::string SelfCopyPath(const std::string& programPath) { return programPath + "_backup"; }

void RunPreview(PatchSession& session, PatchHost& host) {
  session.FileSelected = 0;
  if (host.ChooseFile(kFileFilter, kDialogTitle, session.FileName)) session.FileSelected = 1;
  if (session.FileSelected == 0) {
    host.ShowMessage("Please open the file!");
    return;
  }
  if (session.Check && !TargetAccepted(session, host)) {
    session.FileSelected = 0;
    return;
  }
  session.Grid.SetRowCount(1);
  rtl::SetCurrentDir(session.StartDir);
  if (!rtl::CopyFileReplacing(session.ProgramPath, SelfCopyPath(session.ProgramPath)))
    // "as not been created" is the program's own wording here, unlike the
    // apply pass's "has not been created"; Passes.SelfCopyFailureMessage pins it.
    host.ShowMessage("Backup copy of the file " + ProgramName(session) + "_backup as not been created!");
  rtl::File self, target;
  OpenBoth(session, self, target);
  WalkRecords(self, target, session.Grid, WalkMode::Preview);
  self.Close();
  target.Close();
  DropTerminatorRow(session.Grid);
  host.EnablePatchButton(true);
  host.SetStatus(kStatusSelected, kBlue);
}

void RunApply(PatchSession& session, PatchHost& host) {
  if (session.FileSelected == 0) {
    host.ShowMessage("Please open the file...");
    return;
  }
  const std::string backupName = host.BackupChecked() ? MakeBackup(session, host) : "";
  session.Grid.SetRowCount(1);
  rtl::File self, target;
  OpenBoth(session, self, target);
  WalkRecords(self, target, session.Grid, WalkMode::Apply);
  DropTerminatorRow(session.Grid);
  self.Close();
  target.Close();
  if (!rtl::DeleteFileAt(SelfCopyPath(session.ProgramPath)))
    host.ShowMessage("Backup copy of the file " + ProgramName(session) + "_backup has not been created!");
  host.EnablePatchButton(false);
  host.SetStatus(kStatusDone, kGreen);
  host.ShowMessage(ResultMessage(session, backupName));
}

}  // namespace patch
