// What the patch passes need of the window. Form1 implements it in patcher.exe;
// the native tests use a scripted host.
#pragma once

#include <cstdint>
#include <string>

namespace patch {

struct Rgb {
  uint8_t r, g, b;
};

// What long work is doing, for the status line.
enum class WorkStage {
  Copying,   // the backup copy
  Checking,  // a verified copy's size and CRC-32 of the target
  Patching,  // the apply pass's walk
  Listing,   // the preview's walk: nothing to show, only time to pass
};

class PatchHost {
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
  // Long work says how far it has got (percent 0 to 100), at least every few
  // MiB of it; a window keeps itself alive here. It may throw to stop the
  // work (a console host on Ctrl-C): the passes leave through it as through
  // an I/O error.
  virtual void Progress(WorkStage /*stage*/, int /*percent*/) {}
};

}  // namespace patch
