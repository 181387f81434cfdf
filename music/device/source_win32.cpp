// The file source over CreateFileW/GetFileSize/ReadFile.
#include <windows.h>

#include <memory>
#include <new>

#include "music/device/source_platform.h"

namespace music {

bytes::ByteSpan ReadFileInto(const char* name, ModuleHeap& heap) {
  // The name is UTF-8, as every file name in the program; the wide call
  // takes it as it is, whatever the code page.
  // The player reports through results only: no memory, no file.
  const int n = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
  std::unique_ptr<wchar_t[]> wide(n > 0 ? new (std::nothrow) wchar_t[n] : nullptr);
  if (!wide || MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.get(), n) != n) return {};
  // FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN: read once, forward.
  HANDLE file = CreateFileW(wide.get(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0x08000080, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  DWORD high = 0;
  const DWORD size = GetFileSize(file, &high);
  uint8_t* data = nullptr;
  DWORD done = 0;
  if (size != INVALID_FILE_SIZE && high == 0 && size > 0) {
    data = static_cast<uint8_t*>(heap.Alloc(size));
    if (data != nullptr && !ReadFile(file, data, size, &done, nullptr)) done = 0;
  }
  CloseHandle(file);
  return data == nullptr ? bytes::ByteSpan() : bytes::ByteSpan(data, done);
}

}  // namespace music
