// The Windows side of the runtime layer, as patcher.exe runs it. Error codes
// are GetLastError's, passed through (a sharing violation reads "I/O error
// 32"); only a full disk is folded into the runtime's own "Disk full". File
// names are UTF-8 and go to the wide-character calls through WidePath (see
// names.h), so no name is changed by a code page on its way.
#include <windows.h>

#include <cstring>

#include "runtime/backend.h"
#include "runtime/fs.h"
#include "runtime/names.h"

namespace rtl {
namespace os {
namespace {

int LastError() {
  DWORD error = GetLastError();
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return 101;
  return error ? static_cast<int>(error) : 1000;  // a failure that names no cause
}

HANDLE AsHandle(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// A seek and a transfer: under Wine a transfer that carries its position in
// an OVERLAPPED costs six times as much as the two calls.
int MoveTo(HANDLE file, uint64_t position) {
  LONG high = static_cast<LONG>(position >> 32);
  DWORD low = SetFilePointer(file, static_cast<LONG>(position & 0xFFFFFFFFu), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return LastError();
  return 0;
}

// ReadFile and WriteFile take at most a DWORD; the cache never asks for more
// than a few MiB, but keep the loop honest.
constexpr size_t kMaxTransfer = 1u << 30;

}  // namespace

int OpenExisting(const std::string& path, bool writable, Handle& handle) {
  DWORD access = writable ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (writable ? 0 : FILE_SHARE_DELETE);
  HANDLE file =
      CreateFileW(WidePath(path).c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  handle = reinterpret_cast<Handle>(file);
  return 0;
}

int SizeOf(Handle handle, uint64_t& size) {
  DWORD high = 0;
  SetLastError(NO_ERROR);
  DWORD low = GetFileSize(AsHandle(handle), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return LastError();
  size = (static_cast<uint64_t>(high) << 32) | low;
  return 0;
}

int ReadAt(Handle handle, uint64_t position, void* buffer, size_t count, size_t& done) {
  done = 0;
  if (int code = MoveTo(AsHandle(handle), position)) return code;
  while (done < count) {
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(count - done < kMaxTransfer ? count - done : kMaxTransfer);
    if (!ReadFile(AsHandle(handle), static_cast<char*>(buffer) + done, want, &got, nullptr)) return LastError();
    if (got == 0) break;
    done += got;
  }
  return 0;
}

int WriteAt(Handle handle, uint64_t position, const void* buffer, size_t count, size_t& done) {
  done = 0;
  if (int code = MoveTo(AsHandle(handle), position)) return code;
  while (done < count) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(count - done < kMaxTransfer ? count - done : kMaxTransfer);
    if (!WriteFile(AsHandle(handle), static_cast<const char*>(buffer) + done, want, &put, nullptr)) return LastError();
    if (put == 0) break;
    done += put;
  }
  return 0;
}

int CloseFile(Handle handle) { return CloseHandle(AsHandle(handle)) ? 0 : LastError(); }

// Zero bytes written out, not SetEndOfFile: that gives a file whose new
// part the disk may not have room for when it is written.
int Reserve(Handle handle, uint64_t size, uint64_t newSize) {
  HANDLE file = AsHandle(handle);
  if (newSize <= size || GetFileType(file) != FILE_TYPE_DISK) return 0;
  static char zeros[64 * 1024];  // not const: that would put 64 KiB of zeros in the image
  int code = 0;
  for (uint64_t at = size; at < newSize && !code;) {
    const size_t n = newSize - at < sizeof zeros ? static_cast<size_t>(newSize - at) : sizeof zeros;
    size_t done = 0;
    code = WriteAt(handle, at, zeros, n, done);
    if (!code && done != n) code = 101;
    at += done;
  }
  if (code && MoveTo(file, size) == 0) SetEndOfFile(file);
  return code;
}

int Flush(Handle handle) {
  HANDLE file = AsHandle(handle);
  if (GetFileType(file) != FILE_TYPE_DISK) return 0;  // a device or a pipe has nothing to flush
  return FlushFileBuffers(file) ? 0 : LastError();
}

// Every code is Windows' own, and reads as the program has always shown it.
const char* SystemErrorText(int) { return nullptr; }

namespace {

struct FlushJob {
  HANDLE file;
  int code;
};

DWORD WINAPI FlushOnItsOwn(void* job) {
  auto* j = static_cast<FlushJob*>(job);
  j->code = FlushFileBuffers(j->file) ? 0 : LastError();
  return 0;
}

}  // namespace

int FlushWaiting(Handle handle, Progress* progress, uint64_t total) {
  HANDLE file = AsHandle(handle);
  if (progress == nullptr || GetFileType(file) != FILE_TYPE_DISK) return Flush(handle);
  FlushJob job{file, 0};
  HANDLE thread = CreateThread(nullptr, 64 * 1024, FlushOnItsOwn, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return Flush(handle);
  try {
    while (WaitForSingleObject(thread, 50) == WAIT_TIMEOUT) progress->Advance(total, total);
  } catch (...) {
    WaitForSingleObject(thread, INFINITE);  // the job lives on this frame
    CloseHandle(thread);
    throw;
  }
  CloseHandle(thread);
  return job.code;
}

// FlushFileBuffers is the only way to have the device write, and it waits.
void StartFlush(Handle, uint64_t, uint64_t) {}

int CreateNew(const std::string& path, Handle& handle) {
  const std::wstring name = WidePath(path);
  HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const int code = LastError();
    // A folder of that name refuses with access denied, not as taken.
    return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES ? kNameTaken : code;
  }
  handle = reinterpret_cast<Handle>(file);
  return 0;
}

}  // namespace os

namespace {

// Read and write for us; others may read, but none may write, rename or
// delete it while we hold it (a second copy choosing the same file then
// sees it in use).
int OpenHeldAs(const std::string& path, DWORD disposition, os::Handle& handle) {
  HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                            disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? kNameTaken : os::LastError();
  }
  handle = reinterpret_cast<os::Handle>(file);
  return 0;
}

}  // namespace

int PlainFile::CreateHeld(const std::string& path) {
  Close();
  const int code = OpenHeldAs(path, CREATE_NEW, handle_);
  open_ = code == 0;
  return code;
}

int PlainFile::OpenHeld(const std::string& path) {
  Close();
  const int code = OpenHeldAs(path, OPEN_EXISTING, handle_);
  open_ = code == 0;
  return code;
}

int PlainFile::SetSize(uint64_t size) {
  if (int code = os::MoveTo(os::AsHandle(handle_), size)) return code;
  return SetEndOfFile(os::AsHandle(handle_)) ? 0 : os::LastError();
}

int PlainFile::Identity(FileIdentity& identity) {
  HANDLE file = os::AsHandle(handle_);
  identity.regular = GetFileType(file) == FILE_TYPE_DISK;
  if (!identity.regular) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return os::LastError();
  identity.volume = info.dwVolumeSerialNumber;
  identity.idHigh = 0;
  identity.idLow = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  identity.writeTime = static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                            info.ftLastWriteTime.dwLowDateTime);
  return 0;
}

// A held file refuses to be renamed by name: let go, renamed, held again.
// Whoever opens it in between finds it whole, and should they still hold
// it then, the rename stands all the same: the file is left closed.
int PlainFile::RenameHeld(const std::string& from, const std::string& to) {
  Close();
  const int code = RenameNoReplace(from, to);
  OpenHeld(code ? from : to);
  return code;
}

int PlainFile::DeleteAndClose(const std::string&) {
  if (!open_) return 0;
  open_ = false;
  // Marked for removal while still held, so no one opens it in between;
  // it goes at the close. Where that fails it stays, which is safe: a
  // journal found again is replayed.
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  const BOOL marked =
      SetFileInformationByHandle(os::AsHandle(handle_), FileDispositionInfo, &disposition, sizeof disposition);
  const int code = marked ? 0 : os::LastError();
  const int closed = os::CloseFile(handle_);
  return code ? code : closed;
}

int FlushFolderOf(const std::string&) { return 0; }

int RenameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING, a taken name refuses.
  if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
  const DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? kNameTaken : os::LastError();
}

// Not ReplaceFileW: that moves the old file away and deletes it before the
// new one takes its name, so a kill or a power cut in between leaves
// neither under it. A rename over it is one step. The new file takes the
// old one's attributes (read-only aside: a read-only file refuses the
// rename, and the new one must stay removable) and its access list, as
// ReplaceFileW would carry them; where the old one's list cannot be read,
// the new one keeps the folder's, as any file made there.
int ReplaceWith(const std::string& to, const std::string& from) {
  const std::wstring target = WidePath(to), source = WidePath(from);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return os::LastError();
  // A list of over 4 KiB (hundreds of entries) is left to the folder's too.
  alignas(8) char security[4096];
  DWORD size;
  if (GetFileSecurityW(target.c_str(), DACL_SECURITY_INFORMATION, security, sizeof security, &size) &&
      !SetFileSecurityW(source.c_str(), DACL_SECURITY_INFORMATION, security))
    return os::LastError();
  constexpr DWORD kKept =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if ((attributes & kKept) != 0 && !SetFileAttributesW(source.c_str(), attributes & kKept)) return os::LastError();
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return os::LastError();
}

int FreeSpaceBeside(const std::string& path, uint64_t& bytes) {
  const std::string folder = path.substr(0, path.size() - FileNamePart(path).size());
  ULARGE_INTEGER free;
  // No folder in path: the current one (a null name).
  if (!GetDiskFreeSpaceExW(folder.empty() ? nullptr : WidePath(folder).c_str(), &free, nullptr, nullptr))
    return os::LastError();
  bytes = free.QuadPart;
  return 0;
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  return CopyFileW(WidePath(from).c_str(), WidePath(to).c_str(), FALSE) != 0;
}

bool DeleteFileAt(const std::string& path) { return DeleteFileW(WidePath(path).c_str()) != 0; }

namespace {

// What a handle tells of the file behind it: its identity, and a second
// witness (size and times). Wine gives every file on a tmpfs mount the volume
// serial 0 and the inode as its ID, so two files on two mounts can share an
// identity; they do not share their size and both times as well.
struct FileFacts {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_ID_INFO id;  // the 128-bit ID, where the system has one
  bool hasId;
};

bool FactsOf(const std::string& path, FileFacts& facts) {
  // No access asked: this works on a running program and on a file held
  // open without sharing.
  HANDLE file = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const BOOL got = GetFileInformationByHandle(file, &facts.info);
  facts.hasId = got && GetFileInformationByHandleEx(file, FileIdInfo, &facts.id, sizeof facts.id);
  CloseHandle(file);
  return got;
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  FileFacts x, y;
  if (!FactsOf(a, x) || !FactsOf(b, y)) return false;
  const bool sameId = x.hasId && y.hasId ? x.id.VolumeSerialNumber == y.id.VolumeSerialNumber &&
                                               std::memcmp(&x.id.FileId, &y.id.FileId, sizeof x.id.FileId) == 0
                                         : x.info.dwVolumeSerialNumber == y.info.dwVolumeSerialNumber &&
                                               x.info.nFileIndexHigh == y.info.nFileIndexHigh &&
                                               x.info.nFileIndexLow == y.info.nFileIndexLow;
  return sameId && x.info.nFileSizeHigh == y.info.nFileSizeHigh && x.info.nFileSizeLow == y.info.nFileSizeLow &&
         SameTime(x.info.ftLastWriteTime, y.info.ftLastWriteTime) &&
         SameTime(x.info.ftCreationTime, y.info.ftCreationTime);
}

std::string GetCurrentDir(size_t capacity) {
  std::wstring buffer(capacity, L'\0');
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(capacity), buffer.data());
  if (n == 0 || n >= capacity) return std::string();  // failed, or it does not fit
  return Utf8(buffer.data(), n);
}

// No \\?\ here: Windows takes a current directory past the classic limit
// only where long paths are enabled, and refuses it otherwise.
bool SetCurrentDir(const std::string& path) { return SetCurrentDirectoryW(Wide(path).c_str()) != 0; }

bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int64_t FileSizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

std::string ProgramPath() {
  // GetModuleFileNameW cuts a longer path to the buffer: grow until it fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < buffer.size() || buffer.size() >= 32768) return Utf8(buffer.data(), n < buffer.size() ? n : 0);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace rtl
