// Unit1: the main window object Form1 with its controls and every handler of
// the window, and the unit's globals.
#pragma once

#include <string>

#include "patch/host.h"
#include "patch/passes.h"
#include "shell/kit/controls.h"
#include "shell/kit/dialogs.h"
#include "shell/kit/form.h"

class MainForm : public patch::PatchHost {
 public:
  // Members in the order the window designer declared them.
  kit::Form Window;
  kit::Panel BackPanel;
  kit::Memo Memo1;
  kit::Button SelectFileButton;
  kit::Button PatchButton;
  kit::Button AboutButton;
  kit::CheckBox BackupCheckBox;
  kit::Label Label1;
  kit::Picture ImageShow1;
  kit::OpenDialog OpenFileDialog;
  kit::Timer FadeInTimer;
  kit::Timer FadeOutTimer;
  // The patch core's state, the record list RecordGrid among it: the passes
  // own it, the window reads back FileSelected and StartDir after each.
  patch::PatchSession Session;

  // The font of the labelled controls; released with the object.
  kit::Font ControlFont;

  void OnStartup(MainForm& sender);
  void OnAboutClick(kit::Button& sender);
  void OnSelectFileClick(kit::Button& sender);
  void OnPatchClick(kit::Button& sender);
  void OnFadeInTimer(kit::Timer& sender);
  void OnFadeOutTimer(kit::Timer& sender);
  void OnCloseQuery(kit::Form& sender, bool& accept);

  // The window is gone: the object releases itself, as the window owned it.
  void Release();

  // patch::PatchHost: what the steps' driver (patch/passes.h) asks of the window.
  bool ChooseFile(const std::string& filter, const std::string& title, std::string& fileName) override;
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  void EnablePatchButton(bool enabled) override;
  void SetStatus(const std::string& text, patch::Rgb colour) override;
  bool BackupChecked() override;
  // Long work: the first report after 100 ms in which the window handled
  // no message disables the buttons and the check box, each
  // shows its stage and percent in the status line and lets the window
  // handle its waiting messages (a close request is kept for later).
  void Progress(patch::WorkStage stage, int percent) override;
  // The end of a click's work: the controls back as the pass left them, the
  // status line as it was unless the pass set one, and a close request that
  // came meanwhile acted on.
  void WorkEnded();

 private:
  struct Work {
    bool running = false;
    bool closeAsked = false;
    bool statusSet = false;  // by the pass, since the work began
    bool patchEnabled = false;
    HWND focus = nullptr;  // the control that had the keyboard when the controls were greyed
    std::string status;
    COLORREF colour = 0;
    std::string shown;  // the progress text in the status line
    DWORD lastPump = 0;
    DWORD quietSince = 0;  // when the window last handled its messages
  } work_;
};

// Builds the window, its controls, timers and dialog, stores the object in
// holder and ends with OnStartup. The window owns the object from then on.
void BuildMainWindow(MainForm*& holder, HWND parent);

// Globals of Unit1, all zero or empty at program start.
extern MainForm* Form1;
// The start directory, UTF-8 and of any length (the wide calls take long paths).
extern std::string StartDir;
extern std::string InfoText;
extern int InfoFileFound;
extern int FileSelected;
