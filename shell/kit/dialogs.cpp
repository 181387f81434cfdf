#include "shell/kit/dialogs.h"

#include <commdlg.h>

#include <vector>

#include "runtime/names.h"

namespace kit {

namespace {

// The program's own texts (title, filter) are single-byte texts in the code
// page. Two zeros follow: the filter ends with an empty field.
std::vector<wchar_t> FromCodePage(const std::string& text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::vector<wchar_t> wide(n + 2, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

}  // namespace

bool OpenDialog::Execute() {
  // The system wants the filter's fields separated and ended by zero bytes.
  std::vector<wchar_t> filterZ = FromCodePage(filter);
  for (wchar_t& c : filterZ)
    if (c == L'|') c = L'\0';
  const std::vector<wchar_t> titleW = FromCodePage(title);
  // The longest path the wide calls take; the name is UTF-8 on both sides.
  std::vector<wchar_t> name(32768, L'\0');
  const std::wstring start = rtl::Wide(fileName);
  start.copy(name.data(), name.size() - 1);

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filterZ.data();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = static_cast<DWORD>(name.size());
  ofn.lpstrTitle = title.empty() ? nullptr : titleW.data();
  ofn.Flags = options;
  bool chosen = GetOpenFileNameW(&ofn) != 0;
  fileName = chosen ? rtl::Utf8(name.data(), lstrlenW(name.data())) : std::string();
  return chosen;
}

namespace {

// The texts are the program's own with file names in them (UTF-8), shown in
// the code page.
int CaptionedBox(HWND owner, const std::string& text, UINT buttons) {
  char caption[512] = "";
  GetWindowTextA(owner, caption, sizeof caption);
  return MessageBoxA(owner, rtl::DisplayName(text).c_str(), caption, buttons | MB_SETFOREGROUND);
}

}  // namespace

void ShowMessage(HWND owner, const std::string& text) { CaptionedBox(owner, text, MB_OK); }

bool AskYesNo(HWND owner, const std::string& text) { return CaptionedBox(owner, text, MB_YESNO) == IDYES; }

}  // namespace kit
