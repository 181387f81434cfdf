// The synchronous driver of the steps: each result shown through the host in
// the window's order, and the next step called while the verdict says so.
#include "patch/passes.h"

namespace patch {
namespace {

// A result as the window shows it, the question's answer going into
// answers: true when the next step follows. The status lines reach the
// host as the const char* they are (auto): a std::string made for them
// here or in ShowTexts links the library's allocator instances into
// patcher.exe.
bool Present(const PatchSession& session, const StepResult& r, PatchHost& host, Answers& answers) {
  ShowTexts(session, r, [&](Shown kind, const auto& text) {
    switch (kind) {
      case Shown::Message: host.ShowMessage(text); break;
      case Shown::Question: answers.Note(r.say, host.AskYesNo(text)); break;
      case Shown::Done:
      case Shown::Selected:
        host.EnablePatchButton(kind == Shown::Selected);
        host.SetStatus(text, kind == Shown::Selected ? kBlue : kGreen);
        break;
    }
  });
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
