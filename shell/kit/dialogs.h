// The open-file dialog object and the program's message box.
#pragma once

#include <windows.h>

#include <string>

namespace kit {

// Open mode. The default options: the file and its path must exist, no
// read-only box, overwrite prompt, explorer style, long names, resizable.
// The current directory is not kept: choosing a file may change it.
class OpenDialog {
 public:
  static constexpr DWORD kDefaultOptions = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                                           OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_LONGNAMES | OFN_ENABLESIZING;
  HWND owner = nullptr;
  std::string title;
  std::string filter;    // "description|pattern|description|pattern..."
  std::string fileName;  // starts the dialog; the chosen full path afterwards
  DWORD options = kDefaultOptions;

  // True with fileName set to the choice; false (fileName emptied) when cancelled.
  bool Execute();
};

// A box owned by the window, titled with its current caption: the text, OK,
// no icon, brought to the foreground.
void ShowMessage(HWND owner, const std::string& text);
// The same box with Yes and No; true for Yes.
bool AskYesNo(HWND owner, const std::string& text);

}  // namespace kit
