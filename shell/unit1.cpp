#include "shell/unit1.h"

#include <cstring>

#include "patch/passes.h"
#include "patch/texts.h"
#include "runtime/fs.h"
#include "runtime/image.h"
#include "runtime/names.h"
#include "shell/creation_date.h"
#include "shell/kit/app.h"
#include "shell/music_start.h"
#include "shell/startup.h"

MainForm* Form1 = nullptr;
std::string StartDir;
std::string InfoText;
int InfoFileFound = 0;
int FileSelected = 0;

namespace {

constexpr const char* kAboutLines[] = {
    "The following executable patch was created by",
    "Velmoor stubsmith program version 1.0.2",
    "",
    "Website: http://www.stubsmith.example/",
    "Forum: http://forum.stubsmith.example/",
    "",
    "Made by Velmoor. Patches made with it may be passed on freely.",
};

// The program's own image: its resources, where they lie.
bool OwnImage(const char* name, bytes::ByteSpan& data) { return rtl::ImageResource(0, name, data); }

// Unit1's globals are the window's view of the session: equal to it after
// every pass, also one that ends in an I/O error.
struct ReadBack {
  const patch::PatchSession& session;
  ~ReadBack() {
    FileSelected = session.FileSelected;
    StartDir = session.StartDir;
  }
};

// A click's work ends with the controls given back; a pass that fails
// ends the program instead, with its report.
struct WorkScope {
  MainForm& form;
  ~WorkScope() { form.WorkEnded(); }
};

}  // namespace

void MainForm::OnStartup(MainForm&) {
  FadeOutTimer.SetEnabled(false);
  // Room for the longest path the wide calls take; should it fail, StartDir
  // is empty and the passes restore nothing (SetCurrentDir("") fails harmlessly).
  StartDir = rtl::GetCurrentDir(32768);
  FileSelected = 0;
  Memo1.SetText("");
  const std::string programPath = rtl::ProgramPath();
  Session.FileSelected = FileSelected;
  Session.StartDir = StartDir;
  Session.ProgramPath = programPath;
  Session.Check = startup::CheckOfProgram(OwnImage);
  const std::string patchName = startup::PatchNameOfProgram(programPath);
  startup::InfoPanel panel = startup::FillInfoPanel(programPath, OwnImage, CreationDateLine);
  InfoFileFound = panel.infoFileFound;
  InfoText = std::move(panel.infoText);
  Memo1.SetText(InfoText.c_str());  // up to the first zero byte
  if (!panel.appended.empty()) Memo1.Append(panel.appended);
  Label1.SetText("     Status: waiting...");
  Window.SetText(rtl::DisplayName(patchName));
  FadeInTimer.SetEnabled(true);
  Window.SetOpacity(0);
  StartBackgroundMusic(startup::ChooseMusic(patchName, OwnImage));
  // The temporary texts go with this scope; InfoText lives until program end.
}

void MainForm::OnAboutClick(kit::Button&) {
  if (work_.running) return;
  std::string text;
  for (const char* line : kAboutLines) {
    if (line != kAboutLines[0]) text += "\r\n";
    text += line;
  }
  kit::ShowMessage(Window.Handle(), text);
}

void MainForm::OnSelectFileClick(kit::Button&) {
  if (work_.running) return;  // the controls are off; a keyboard click may still come
  const ReadBack readBack{Session};
  const WorkScope scope{*this};
  work_.quietSince = GetTickCount();
  patch::RunPreview(Session, *this);
}

void MainForm::OnPatchClick(kit::Button&) {
  if (work_.running) return;
  const ReadBack readBack{Session};
  const WorkScope scope{*this};
  work_.quietSince = GetTickCount();
  patch::RunApply(Session, *this);
}

void MainForm::Progress(patch::WorkStage stage, int percent) {
  const DWORD now = GetTickCount();
  // Short work (most patches) goes by as it always did: nothing greyed, no
  // status of its own. Only work that has kept the window waiting for a
  // tenth of a second turns the window over to it.
  if (!work_.running && now - work_.quietSince < 100) return;
  if (!work_.running) {
    work_.running = true;
    work_.statusSet = false;
    work_.patchEnabled = PatchButton.Enabled();
    work_.focus = GetFocus();
    work_.status = Label1.Text();
    work_.colour = Label1.TextColour();
    work_.shown.clear();
    for (kit::Control* c : {static_cast<kit::Control*>(&SelectFileButton), static_cast<kit::Control*>(&PatchButton),
                            static_cast<kit::Control*>(&AboutButton), static_cast<kit::Control*>(&BackupCheckBox)})
      c->SetEnabled(false);
  }
  std::string text = patch::ProgressText(stage, percent);
  if (!text.empty() && text != work_.shown) {
    Label1.SetText(text);
    work_.shown = std::move(text);
  }
  // Reports come every MiB or so; the window's messages every 20 ms at most
  // are plenty, and cost the work nothing to speak of.
  if (now - work_.lastPump < 20) return;
  work_.lastPump = now;
  kit::PumpWaitingMessages(Window);
}

void MainForm::WorkEnded() {
  if (!work_.running) return;
  work_.running = false;
  SelectFileButton.SetEnabled(true);
  AboutButton.SetEnabled(true);
  BackupCheckBox.SetEnabled(true);
  PatchButton.SetEnabled(work_.patchEnabled);
  // Greying the control that had the keyboard left it on the form: it goes
  // back there, or, where that stays grey ("Patch!" after its work), to
  // "Select file". Not while another program has the keyboard (no focus
  // in this thread at all then).
  if (work_.focus && GetFocus()) SetFocus(IsWindowEnabled(work_.focus) ? work_.focus : SelectFileButton.Handle());
  if (!work_.statusSet) {
    Label1.SetText(work_.status);
    Label1.SetTextColour(work_.colour);
  }
  if (work_.closeAsked) {
    work_.closeAsked = false;
    Window.PostClose();
  }
}

void MainForm::OnFadeInTimer(kit::Timer&) {
  uint8_t opacity = Window.Opacity();
  if (opacity < 255)
    Window.SetOpacity(opacity + 5);
  else
    FadeInTimer.SetEnabled(false);
}

void MainForm::OnFadeOutTimer(kit::Timer&) {
  uint8_t opacity = Window.Opacity();
  if (opacity > 10)
    Window.SetOpacity(opacity - 5);
  else
    Window.PostClose();  // the timer keeps running: each tick asks again
}

void MainForm::OnCloseQuery(kit::Form&, bool& accept) {
  // Never while work runs: the pass is not cut off half-way, and the close
  // is done once it ends.
  if (work_.running) {
    work_.closeAsked = true;
    accept = false;
    return;
  }
  // A close during the fade-in turns it round: left running, each fade-in tick
  // would undo a fade-out tick and the window would never close.
  FadeInTimer.SetEnabled(false);
  FadeOutTimer.SetEnabled(true);
  if (Window.Opacity() > 10) accept = false;
}

void MainForm::Release() {
  if (Form1 == this) Form1 = nullptr;
  delete this;
}

bool MainForm::ChooseFile(const std::string& filter, const std::string& title, std::string& fileName) {
  OpenFileDialog.filter = filter;
  OpenFileDialog.title = title;
  OpenFileDialog.fileName = fileName;
  bool chosen = OpenFileDialog.Execute();
  fileName = OpenFileDialog.fileName;
  work_.quietSince = GetTickCount();  // the user's time is not the work's
  return chosen;
}

void MainForm::ShowMessage(const std::string& text) {
  kit::ShowMessage(Window.Handle(), text);
  work_.quietSince = GetTickCount();
}

bool MainForm::AskYesNo(const std::string& text) {
  const bool yes = kit::AskYesNo(Window.Handle(), text);
  work_.quietSince = GetTickCount();
  return yes;
}

void MainForm::EnablePatchButton(bool enabled) {
  if (work_.running)
    work_.patchEnabled = enabled;  // given to the button when the work ends
  else
    PatchButton.SetEnabled(enabled);
}

void MainForm::SetStatus(const std::string& text, patch::Rgb colour) {
  work_.statusSet = true;
  Label1.SetText(text);
  Label1.SetTextColour(RGB(colour.r, colour.g, colour.b));
}

bool MainForm::BackupChecked() { return BackupCheckBox.Checked(); }
