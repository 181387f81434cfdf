// The posix side of the runtime layer, for the native build and its tests.
// errno is mapped onto the codes the Windows side passes through, so both
// builds give the same texts for the same failures.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "runtime/backend.h"
#include "runtime/fs.h"

namespace rtl {
namespace os {
namespace {

constexpr int kErrnoBase = 1000;

int MapErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return 2;
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return 5;
    case ETXTBSY: return 32;  // a running program: the Windows sharing violation
    case ENOSPC:
    case EDQUOT: return 101;
    case EEXIST: return kNameTaken;
    default: return kErrnoBase + error;  // apart from every Windows code above
  }
}

}  // namespace

int OpenExisting(const std::string& path, bool writable, Handle& handle) {
  int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return MapErrno(errno);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // read-only opens of a directory succeed
    ::close(fd);
    return 5;
  }
  handle = fd;
  return 0;
}

int SizeOf(Handle handle, uint64_t& size) {
  struct stat st;
  if (::fstat(static_cast<int>(handle), &st) != 0) return MapErrno(errno);
  size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  return 0;
}

namespace {

// Repeats a positioned read or write until all of count went through, the
// end of the file was met (0) or it failed; an interrupted call is repeated.
template <typename Call>
int Transfer(size_t count, size_t& done, Call call) {
  done = 0;
  while (done < count) {
    ssize_t n = call(done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return MapErrno(errno);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

int ReadAt(Handle handle, uint64_t position, void* buffer, size_t count, size_t& done) {
  return Transfer(count, done, [&](size_t at) {
    return ::pread(static_cast<int>(handle), static_cast<char*>(buffer) + at, count - at,
                   static_cast<off_t>(position + at));
  });
}

int (*BeforeChange)() = nullptr;

namespace {

int Changing() { return BeforeChange ? BeforeChange() : 0; }

}  // namespace

int WriteAt(Handle handle, uint64_t position, const void* buffer, size_t count, size_t& done) {
  done = 0;
  if (int code = Changing()) return code;
  return Transfer(count, done, [&](size_t at) {
    return ::pwrite(static_cast<int>(handle), static_cast<const char*>(buffer) + at, count - at,
                    static_cast<off_t>(position + at));
  });
}

int CloseFile(Handle handle) { return ::close(static_cast<int>(handle)) == 0 ? 0 : MapErrno(errno); }

namespace {

bool IsRegular(Handle handle) {
  struct stat st;
  return ::fstat(static_cast<int>(handle), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int Reserve(Handle handle, uint64_t size, uint64_t newSize) {
  if (newSize <= size || !IsRegular(handle)) return 0;
  if (int code = Changing()) return code;
  const int fd = static_cast<int>(handle);
  // Real blocks, not a hole that a later write would fail to fill.
  const int error = ::posix_fallocate(fd, static_cast<off_t>(size), static_cast<off_t>(newSize - size));
  if (error == 0) return 0;
  while (::ftruncate(fd, static_cast<off_t>(size)) != 0 && errno == EINTR) {
  }
  return MapErrno(error);
}

int Flush(Handle handle) {
  if (!IsRegular(handle)) return 0;  // a device or a pipe has nothing to sync
  return ::fsync(static_cast<int>(handle)) == 0 ? 0 : MapErrno(errno);
}

// The tools and tests are all that flush here; they have no window to keep.
int FlushWaiting(Handle handle, Progress* progress, uint64_t total) {
  const int code = Flush(handle);
  if (progress && !code) progress->Advance(total, total);
  return code;
}

void StartFlush(Handle handle, uint64_t from, uint64_t to) {
#ifdef __linux__
  ::sync_file_range(static_cast<int>(handle), static_cast<off_t>(from), static_cast<off_t>(to - from),
                    SYNC_FILE_RANGE_WRITE);
#else
  (void)handle, (void)from, (void)to;
#endif
}

const char* SystemErrorText(int code) { return code > kErrnoBase ? std::strerror(code - kErrnoBase) : nullptr; }

int CreateNew(const std::string& path, Handle& handle) {
  if (int code = Changing()) return code;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return MapErrno(errno);
  // Held while it is written, as Windows holds a file shared with nobody:
  // whoever finds it meanwhile sees a live writer, not a stale leftover.
  ::flock(fd, LOCK_EX | LOCK_NB);
  handle = fd;
  return 0;
}

}  // namespace os

namespace {

// Holds fd against every other holder: flock's lock goes with the open
// file, so it ends with the process however it ends.
int Hold(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int code = errno == EWOULDBLOCK ? kInUse : os::MapErrno(errno);
    ::close(fd);
    return code;
  }
  return 0;
}

}  // namespace

int PlainFile::CreateHeld(const std::string& path) {
  Close();
  if (int code = os::Changing()) return code;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return os::MapErrno(errno);
  if (int code = Hold(fd)) {
    ::unlink(path.c_str());  // made above: ours
    return code;
  }
  handle_ = fd;
  open_ = true;
  return 0;
}

int PlainFile::OpenHeld(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return os::MapErrno(errno);
  if (!os::IsRegular(fd)) {
    ::close(fd);
    return 5;
  }
  if (int code = Hold(fd)) return code;
  handle_ = fd;
  open_ = true;
  return 0;
}

int PlainFile::SetSize(uint64_t size) {
  if (int code = os::Changing()) return code;
  while (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0)
    if (errno != EINTR) return os::MapErrno(errno);
  return 0;
}

int PlainFile::Identity(FileIdentity& identity) {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) return os::MapErrno(errno);
  identity.volume = static_cast<uint64_t>(st.st_dev);
  identity.idHigh = 0;
  identity.idLow = static_cast<uint64_t>(st.st_ino);
  identity.size = static_cast<uint64_t>(st.st_size);
  identity.writeTime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  identity.regular = S_ISREG(st.st_mode);
  return 0;
}

int PlainFile::RenameHeld(const std::string& from, const std::string& to) { return RenameNoReplace(from, to); }

int PlainFile::DeleteAndClose(const std::string& path) {
  if (!open_) return 0;
  // Removed while the lock is still held, so no one opens it in between.
  int code = os::Changing();
  if (!code) code = ::unlink(path.c_str()) == 0 ? 0 : os::MapErrno(errno);
  open_ = false;
  const int closed = os::CloseFile(handle_);
  return code ? code : closed;
}

int FlushFolderOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os::MapErrno(errno);
  int code = ::fsync(fd) == 0 ? 0 : os::MapErrno(errno);
  if (code == 1000 + EINVAL) code = 0;  // a file system that keeps no folder to flush
  ::close(fd);
  return code;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (int code = os::Changing()) return code;
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1u /* RENAME_NOREPLACE */) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return os::MapErrno(errno);
#endif
  // Where the file system has no such rename: a link fails on a taken
  // name, and the old name goes only once the new one is there.
  if (::link(from.c_str(), to.c_str()) != 0) return os::MapErrno(errno);
  ::unlink(from.c_str());
  return 0;
}

int ReplaceWith(const std::string& to, const std::string& from) {
  if (int code = os::Changing()) return code;
  struct stat old;
  if (::stat(to.c_str(), &old) != 0) return os::MapErrno(errno);
  if (::chmod(from.c_str(), old.st_mode & 07777) != 0) return os::MapErrno(errno);
  if (::rename(from.c_str(), to.c_str()) != 0) return os::MapErrno(errno);
  return 0;
}

int FreeSpaceBeside(const std::string& path, uint64_t& bytes) {
  const size_t cut = path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  struct statvfs vfs;
  if (::statvfs(folder.c_str(), &vfs) != 0) return os::MapErrno(errno);
  bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return 0;
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat src, dst;
  bool ok = ::fstat(in, &src) == 0 && !S_ISDIR(src.st_mode);
  // Copying a file onto itself would truncate it first: refuse, as Windows does.
  if (ok && ::stat(to.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) ok = false;
  int out = ok ? ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, src.st_mode & 0777) : -1;
  ok = out >= 0;
  std::vector<char> buffer(1 << 20);
  uint64_t offset = 0;
  while (ok) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    size_t done = 0;
    ok = os::WriteAt(out, offset, buffer.data(), static_cast<size_t>(n), done) == 0 && done == static_cast<size_t>(n);
    offset += done;
  }
  ::close(in);
  if (out >= 0 && ::close(out) != 0) ok = false;
  if (!ok && out >= 0) ::unlink(to.c_str());  // no half copy under the name
  return ok;
}

bool DeleteFileAt(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// The identity, and a second witness (size, modification and change times):
// a file system that hands out the same device and inode for two files (as
// Wine's view of two tmpfs mounts does) is not trusted on the identity alone.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && sa.st_size == sb.st_size &&
         sa.st_mtim.tv_sec == sb.st_mtim.tv_sec && sa.st_mtim.tv_nsec == sb.st_mtim.tv_nsec &&
         sa.st_ctim.tv_sec == sb.st_ctim.tv_sec && sa.st_ctim.tv_nsec == sb.st_ctim.tv_nsec;
}

std::string GetCurrentDir(size_t capacity) {
  std::vector<char> buffer(capacity + 1);
  if (capacity == 0 || ::getcwd(buffer.data(), capacity) == nullptr) return std::string();
  return std::string(buffer.data());
}

bool SetCurrentDir(const std::string& path) { return ::chdir(path.c_str()) == 0; }

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int64_t FileSizeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::string ProgramPath() {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), PATH_MAX);
  return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
}

}  // namespace rtl
