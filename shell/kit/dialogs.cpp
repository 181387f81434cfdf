#include "shell/kit/dialogs.h"

#include <commdlg.h>

#include <vector>

namespace kit {

bool OpenDialog::Execute() {
  // The system wants the filter's fields separated and ended by zero bytes.
  std::string filterZ = filter;
  for (char& c : filterZ)
    if (c == '|') c = '\0';
  filterZ.append(2, '\0');
  std::vector<char> name(32768, '\0');
  fileName.copy(name.data(), name.size() - 1);

  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filterZ.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = static_cast<DWORD>(name.size());
  ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
  ofn.Flags = options;
  bool chosen = GetOpenFileNameA(&ofn) != 0;
  fileName = chosen ? std::string(name.data()) : std::string();
  return chosen;
}

namespace {

int CaptionedBox(HWND owner, const std::string& text, UINT buttons) {
  char caption[512] = "";
  GetWindowTextA(owner, caption, sizeof caption);
  return MessageBoxA(owner, text.c_str(), caption, buttons | MB_SETFOREGROUND);
}

}  // namespace

void ShowMessage(HWND owner, const std::string& text) { CaptionedBox(owner, text, MB_OK); }

bool AskYesNo(HWND owner, const std::string& text) { return CaptionedBox(owner, text, MB_YESNO) == IDYES; }

}  // namespace kit
