// The file source over CreateFileW/ReadFile/SetFilePointer.
#include <windows.h>

#include <memory>
#include <new>

#include "music/device/source_platform.h"

namespace music {
namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

void FileSource::Open() {
  // The name is UTF-8, as every file name in the program; the wide call
  // takes it as it is, whatever the code page.
  // The player reports through results only: no memory, no file.
  const int n = MultiByteToWideChar(CP_UTF8, 0, name_, -1, nullptr, 0);
  std::unique_ptr<wchar_t[]> wide(n > 0 ? new (std::nothrow) wchar_t[n] : nullptr);
  HANDLE file = INVALID_HANDLE_VALUE;
  // FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN: the loader reads forward only.
  if (wide && MultiByteToWideChar(CP_UTF8, 0, name_, -1, wide.get(), n) == n)
    file = CreateFileW(wide.get(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0x08000080, nullptr);
  handle_ = reinterpret_cast<intptr_t>(file);  // INVALID_HANDLE_VALUE is -1
}

void FileSource::Read(void* destination, int32_t count) {
  if (handle_ == -1 || count <= 0) return;
  DWORD done = 0;
  ReadFile(AsHandle(handle_), destination, static_cast<DWORD>(count), &done, nullptr);  // count read ignored
}

void FileSource::Seek(int32_t offset, SeekOrigin origin) {
  if (handle_ == -1) return;
  SetFilePointer(AsHandle(handle_), offset, nullptr, origin == SeekOrigin::Start ? FILE_BEGIN : FILE_CURRENT);
}

void FileSource::Close() {
  if (handle_ == -1) return;
  CloseHandle(AsHandle(handle_));
  handle_ = -1;
}

}  // namespace music
