// BuildMainWindow: the window, its controls, timers and dialog, and the wiring
// of every event to Form1's handlers.
#include "common/shipped_copy.h"
#include "shell/unit1.h"

namespace {

constexpr int kClientWidth = 337;
constexpr int kClientHeight = 393;

// The layout: pixels from the top-left corner of BackPanel's client area; 22
// is the default height of these kinds of control.
constexpr kit::Bounds kBackPanel{0, 0, 337, 393};
constexpr kit::Bounds kLabel1{194, 366, 132, 22};
constexpr kit::Bounds kMemo1{5, 237, 320, 89};
constexpr kit::Bounds kSelectFileButton{5, 335, 105, 22};
constexpr kit::Bounds kPatchButton{110, 335, 110, 22};
constexpr kit::Bounds kAboutButton{220, 335, 105, 22};
constexpr kit::Bounds kBackupCheckBox{4, 362, 190, 22};
constexpr kit::Bounds kImageShow1{5, 5, shipped::kPictureWidth, shipped::kPictureHeight};

void CreateControls(MainForm& f) {
  f.BackPanel.Create({.parent = f.Window.Handle(), .bounds = kBackPanel});
  HWND panel = f.BackPanel.Handle();
  HFONT font = f.ControlFont.Handle();
  // Created in the table's order, which is also the Tab order of the buttons
  // and the check box.
  f.Label1.Create({.parent = panel, .bounds = kLabel1, .text = "Label1", .font = font});
  f.Memo1.Create({.parent = panel, .bounds = kMemo1, .text = "Memo1\r\n", .font = font});
  f.SelectFileButton.Create({.parent = panel, .bounds = kSelectFileButton, .text = "Select file", .font = font});
  f.PatchButton.Create({.parent = panel, .bounds = kPatchButton, .text = "Patch!", .font = font});
  f.AboutButton.Create({.parent = panel, .bounds = kAboutButton, .text = "About...", .font = font});
  f.BackupCheckBox.Create(
      {.parent = panel, .bounds = kBackupCheckBox, .text = "Create a backup copy of the file", .font = font});
  f.ImageShow1.Create({.parent = panel, .bounds = kImageShow1, .bitmapResource = shipped::kPictureResourceName});
  // RecordGrid is the hidden record list: a grid that is never shown needs no
  // window, so it is data only (patch::RecordGrid).
}

}  // namespace

void BuildMainWindow(MainForm*& holder, HWND /*parent: the program has none*/) {
  auto* f = new MainForm;
  holder = f;
  f->Window.Create({.caption = "Form1", .iconResource = "MAINICON"});
  f->Window.onGone = kit::Event<>::Of<&MainForm::Release>(f);
  f->Window.SetClientSize(kClientWidth, kClientHeight);
  f->Window.onCloseQuery = kit::Event<kit::Form&, bool&>::Of<&MainForm::OnCloseQuery>(f);
  f->FadeInTimer.Create(f->Window, 1, kit::Event<kit::Timer&>::Of<&MainForm::OnFadeInTimer>(f));
  f->OpenFileDialog = kit::OpenDialog{};
  f->FadeOutTimer.Create(f->Window, 1, kit::Event<kit::Timer&>::Of<&MainForm::OnFadeOutTimer>(f));
  f->ControlFont.Create("MS Sans Serif", 11);
  CreateControls(*f);
  f->Memo1.SetBackColour(GetSysColor(COLOR_BTNFACE));
  using Click = kit::Event<kit::Button&>;
  f->SelectFileButton.onClick = Click::Of<&MainForm::OnSelectFileClick>(f);
  f->PatchButton.onClick = Click::Of<&MainForm::OnPatchClick>(f);
  f->AboutButton.onClick = Click::Of<&MainForm::OnAboutClick>(f);
  f->FadeInTimer.SetEnabled(true);
  f->OpenFileDialog.owner = f->Window.Handle();
  // OnStartup stops it again before the loop can deliver a tick.
  f->FadeOutTimer.SetEnabled(true);
  f->Window.CentreOnPointerMonitor();
  f->Window.MakeNonResizable();
  f->OnStartup(*f);
}
