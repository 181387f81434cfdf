// The synchronous driver of the steps: each result shown through the host in
// the window's order, and the next step called while the verdict says so.
#include "patch/passes.h"

namespace patch {
namespace {

// A result as the window shows it: the note's message; for Patched, the
// Patch! button off and the status "done!"; the say's message, or its
// question, whose answer goes into answers; for Selected, the button on
// and the status "file selected!". True when the next step follows.
bool Present(const PatchSession& session, const StepResult& r, PatchHost& host, Answers& answers) {
  if (r.note != Say::Nothing) host.ShowMessage(TextOf(session, r.note, r.parts));
  if (r.verdict == Verdict::Patched) {
    host.EnablePatchButton(false);
    host.SetStatus(kStatusDone, kGreen);
  }
  if (r.verdict == Verdict::Asks)
    answers.Note(r.say, host.AskYesNo(TextOf(session, r.say, r.parts)));
  else if (r.say != Say::Nothing)
    host.ShowMessage(TextOf(session, r.say, r.parts));
  if (r.verdict == Verdict::Selected) {
    host.EnablePatchButton(true);
    host.SetStatus(kStatusSelected, kBlue);
  }
  return r.verdict == Verdict::GoesOn || r.verdict == Verdict::Asks;
}

}  // namespace

StepResult RunPreview(PatchSession& session, PatchHost& host) {
  Answers answers;
  session.FileSelected = 0;
  StepResult r = SelectFile(session, host.ChooseFile(kFileFilter, kDialogTitle, session.FileName));
  if (Present(session, r, host, answers) && Present(session, r = JudgeFile(session, host), host, answers))
    Present(session, r = ListRecords(session, answers, host), host, answers);
  return r;
}

StepResult RunApply(PatchSession& session, PatchHost& host) {
  Answers answers;
  StepResult r = Recheck(session, host);
  if (Present(session, r, host, answers) &&
      Present(session, r = BackUp(session, answers, host.BackupChecked(), host), host, answers))
    Present(session, r = PatchTarget(session, answers, host), host, answers);
  return r;
}

}  // namespace patch
