// File names inside the program are UTF-8 std::strings. On Windows every call
// that takes or gives one is a wide-character call, converted here; a name
// goes into the system code page only where it is shown, since the texts the
// window and the message boxes show are single-byte texts.
#pragma once

#include <string>

namespace rtl {

// name as a single-byte text to show: in the system code page on Windows,
// where a character the code page lacks shows as '?' (never as a look-alike:
// Ω shown as O would name another file); unchanged elsewhere.
std::string DisplayName(const std::string& name);

#ifdef _WIN32
// For the W calls that take a file name. A full path too long for the
// classic limit gets the \\?\ prefix, which lifts it where Windows allows.
std::wstring WidePath(const std::string& utf8);
// UTF-8 to UTF-16 as it is, for texts the system edits (the dialog's field).
std::wstring Wide(const std::string& utf8);
std::string Utf8(const wchar_t* wide, size_t length);
#endif

}  // namespace rtl
