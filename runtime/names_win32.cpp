#include <windows.h>

#include "runtime/names.h"

namespace rtl {
namespace {

// utf8 in UTF-16 after prefix, in one allocation.
std::wstring Converted(const std::string& utf8, const wchar_t* prefix, int prefixLength) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(prefixLength + n, L'\0');
  for (int i = 0; i < prefixLength; ++i) wide[i] = prefix[i];
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data() + prefixLength, n);
  return wide;
}

bool Separator(char c) { return c == '\\'; }

// The \\?\ form takes the path literally: only a full path with backslashes
// and without . or .. parts means the same with it.
bool Literal(const std::string& path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/') return false;
    if (!Separator(path[i])) continue;
    size_t dots = 0;
    while (i + 1 + dots < path.size() && path[i + 1 + dots] == '.') ++dots;
    const size_t end = i + 1 + dots;
    if ((dots == 1 || dots == 2) && (end == path.size() || Separator(path[end]))) return false;
  }
  return true;
}

}  // namespace

std::wstring Wide(const std::string& utf8) { return Converted(utf8, nullptr, 0); }

std::string Utf8(const wchar_t* wide, size_t length) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string utf8(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::wstring WidePath(const std::string& utf8) {
  // Bytes bound the characters from above: a shorter one needs no prefix.
  if (utf8.size() >= MAX_PATH && Literal(utf8)) {
    const bool drive = utf8.size() > 3 && utf8[1] == ':' && Separator(utf8[2]);
    const bool share = Separator(utf8[0]) && Separator(utf8[1]) && utf8[2] != '?' && utf8[2] != '.';
    if (drive) return Converted(utf8, L"\\\\?\\", 4);
    if (share) return Converted(utf8.substr(1), L"\\\\?\\UNC", 7);
  }
  return Wide(utf8);  // as it is: Windows takes it, or refuses it with a code of its own
}

std::string DisplayName(const std::string& name) {
  // One '?' for a character beyond 16 bits, as for any other the code page
  // lacks (the conversion would give one for each half of the pair).
  std::wstring wide = Wide(name);
  size_t n = 0;
  for (size_t i = 0; i < wide.size(); ++i) {
    const bool pair =
        wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
    wide[n++] = pair ? L'?' : wide[i];
    i += pair;
  }
  const int length =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string shown(length, '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(n), shown.data(), length, nullptr,
                      nullptr);
  return shown;
}

}  // namespace rtl
