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

  // patch::PatchHost: what the patch passes ask of the window.
  bool ChooseFile(const std::string& filter, const std::string& title, std::string& fileName) override;
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  void EnablePatchButton(bool enabled) override;
  void SetStatus(const std::string& text, patch::Rgb colour) override;
  bool BackupChecked() override;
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
