// Texts of the runtime's I/O error and of the top-level report.
#include <cstdio>

#include "runtime/backend.h"
#include "runtime/io.h"

namespace rtl {

std::string IoErrorText(int code) {
  switch (static_cast<IoCode>(code)) {
    case IoCode::FileNotFound: return "File not found";
    case IoCode::InvalidFilename: return "Invalid filename";
    case IoCode::TooManyOpenFiles: return "Too many open files";
    case IoCode::AccessDenied: return "File access denied";
    case IoCode::EndOfFile: return "End of file";
    case IoCode::DiskFull: return "Disk full";
  }
  if (const char* text = os::SystemErrorText(code)) return text;
  return "I/O error " + DecimalText(code);
}

char* DecimalDigits(int64_t value, char* end) {
  char* p = end;
  uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (value < 0) *--p = '-';
  return p;
}

std::string DecimalText(int64_t value) {
  char digits[24];
  return std::string(DecimalDigits(value, digits + sizeof digits), digits + sizeof digits);
}

// WebAssembly has no code addresses to give (emscripten would emulate one
// with a map of its own binary, made at every start), and the web page shows
// none.
#ifdef __EMSCRIPTEN__
#define PATCHER_RETURN_ADDRESS nullptr
#else
#define PATCHER_RETURN_ADDRESS __builtin_return_address(0)
#endif

// Not inlined, so that the return address lies in the code that raised it.
__attribute__((noinline)) IoError::IoError(int code)
    : code_(code), address_(PATCHER_RETURN_ADDRESS), text_(IoErrorText(code)) {}

std::string TopLevelReport(const char* kind, const char* module, const void* address, const std::string& text) {
  // The address as the runtime prints pointers: fixed width, upper case, no prefix.
  char hex[2 * sizeof(void*) + 1];
  uintptr_t value = reinterpret_cast<uintptr_t>(address);
  for (int i = static_cast<int>(sizeof(hex)) - 2; i >= 0; --i, value >>= 4) hex[i] = "0123456789ABCDEF"[value & 15];
  hex[sizeof(hex) - 1] = '\0';
  const char* stop = (!text.empty() && text.back() == '.') ? "" : ".";
  return std::string("Exception ") + kind + " in module " + module + " at " + hex + ".\n" + text + stop;
}

}  // namespace rtl
