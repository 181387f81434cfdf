#include <windows.h>

#include "runtime/names.h"

namespace rtl {

std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const wchar_t* wide, size_t length) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string utf8(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

namespace {

// The \\?\ form takes the path literally: only a full path with backslashes
// and without . or .. parts means the same with it.
bool Literal(const std::wstring& path, size_t from) {
  if (path.find(L'/') != std::wstring::npos) return false;
  for (size_t at = path.find(L'\\', from); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
    size_t end = path.find(L'\\', at + 1);
    std::wstring part = path.substr(at + 1, end == std::wstring::npos ? end : end - at - 1);
    if (part == L"." || part == L"..") return false;
  }
  return true;
}

}  // namespace

std::wstring WidePath(const std::string& utf8) {
  std::wstring path = Wide(utf8);
  if (path.size() < MAX_PATH) return path;
  const bool drive = path.size() > 3 && path[1] == L':' && path[2] == L'\\';
  const bool share = path.compare(0, 2, L"\\\\") == 0 && path[2] != L'?' && path[2] != L'.';
  if (drive && Literal(path, 2)) return L"\\\\?\\" + path;
  if (share && Literal(path, 2)) return L"\\\\?\\UNC" + path.substr(1);
  return path;  // left as it is: Windows refuses it with a code of its own
}

std::string DisplayName(const std::string& name) {
  // One '?' for a character beyond 16 bits, as for any other the code page
  // lacks (the conversion would give one for each half of the pair).
  std::wstring wide;
  for (wchar_t unit : Wide(name)) {
    if (unit >= 0xDC00 && unit <= 0xDFFF && !wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF)
      wide.back() = L'?';
    else
      wide.push_back(unit);
  }
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string shown(n, '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), shown.data(), n,
                      nullptr, nullptr);
  return shown;
}

}  // namespace rtl
