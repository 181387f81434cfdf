// What the synchronous driver of the steps (patch/passes.h) needs of a front
// end that can wait for its user: Form1 implements it in patcher.exe,
// stubsmith's console host natively; the tests use a scripted host.
#pragma once

#include <string>

#include "patch/progress.h"
#include "patch/texts.h"

namespace patch {

class PatchHost : public ProgressSink {
 public:
  virtual ~PatchHost() = default;
  // Runs the open-file dialog with the given filter and title, starting with
  // fileName. Returns true and the chosen full path in fileName, or false when
  // cancelled (fileName is then emptied, as the dialog object forgets it).
  virtual bool ChooseFile(const std::string& filter, const std::string& title, std::string& fileName) = 0;
  // The program's message box: owned by the window, caption as title, OK, no icon.
  virtual void ShowMessage(const std::string& text) = 0;
  // The same box with Yes and No instead of OK; true for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  virtual void EnablePatchButton(bool enabled) = 0;
  virtual void SetStatus(const std::string& text, Rgb colour) = 0;
  virtual bool BackupChecked() = 0;
};

}  // namespace patch
