/*
 * Reads inputs whole or only as far as a caller needs, and writes outputs so that a regular file
 * takes its new content in one step. Each reading function hands on to the next, down to one loop
 * over an open stream. For writing, Open looks at the destination and picks standard output, a
 * device, an unnamed file or a locked temporary beside it. The caller writes to File(), and Finish
 * flushes, then links or renames the result into place, or discards it. The lock on a temporary
 * tells another run's cleanup that it is in use. Failures come back as text, the first one kept.
 */
#include "tools/common/files.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#include <io.h>

#include "runtime/names.h"
#else
#include <sys/file.h>
#include <unistd.h>
#endif
#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// The page's worker sets shareFile on the instance; an instance without it
// copies.
// clang-format off
EM_JS(int, ShareOnPage, (const char* from, int fd), { return Module.shareFile ? Module.shareFile(UTF8ToString(from), fd) : 0; });
// clang-format on
#endif

#include "runtime/fs.h"
#include "tools/common/interrupt.h"

namespace tools {

namespace {

// Reads errno, so it has to be called before any other call that may change it.
std::string Reason() { return std::strerror(errno); }

#ifdef _WIN32
// The colon counts too, so "C:a.wav" splits into "C:" and "a.wav".
bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }
// Windows locks what it locks: a range no write of ours ever reaches marks a
// temporary as in use.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
// Takes one byte far past the content and fails at once instead of waiting when another handle
// holds it. Closing the handle gives the lock up.
bool LockedByUs(HANDLE h) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}
#else
bool IsSeparator(char c) { return c == '/'; }
#endif

// Covers only what has left the stdio buffer, so the stream must be flushed first, as Finish does.
bool SyncToDevice(std::FILE* f) {
#ifdef _WIN32
  return _commit(_fileno(f)) == 0;
#else
  return ::fsync(fileno(f)) == 0;
#endif
}

// The folder's entry of a new name on the device too (posix; Windows keeps
// its directory with the file).
void SyncFolder(const std::string& folder) {
#ifndef _WIN32
  // An empty folder stands for a name without a separator, which lies in the current directory.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
#else
  (void)folder;
#endif
}

// Replaces `to` in one step, which needs both names on one file system; a temporary beside its
// target meets that. `why` is set only on failure.
bool Rename(const std::string& from, const std::string& to, std::string& why) {
#ifdef _WIN32
  if (MoveFileExW(rtl::WidePath(from).c_str(), rtl::WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  why = "it is in use or read-only";
  return false;
#else
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  why = Reason();
  return false;
#endif
}

// TemporaryName builds names from these two and IsTemporaryOf recognises them by the same, so the
// cleanup finds what an earlier run made.
constexpr char kTemporaryMark[] = ".tmp-";
constexpr size_t kTemporaryTail = 6;

// A name of ours: NAME.tmp-XXXXXX, six of [0-9a-z].
bool IsTemporaryOf(const std::string& entry, const std::string& base) {
  const std::string stem = base + kTemporaryMark;
  // The length is settled first, so the loop below sees exactly the tail. For base "a.wav",
  // "a.wav.tmp-abc123" passes, while "a.wav.tmp-mine" is too short and stays the user's.
  if (entry.size() != stem.size() + kTemporaryTail || entry.compare(0, stem.size(), stem) != 0) return false;
  for (size_t i = stem.size(); i < entry.size(); ++i)
    if (!((entry[i] >= '0' && entry[i] <= '9') || (entry[i] >= 'a' && entry[i] <= 'z'))) return false;
  return true;
}

// The file a chain of links ends at (the last name when it is dangling).
fs::path Resolved(fs::path path) {
  std::error_code ec;
  // The limit of 40 hops ends a ring of links, which would otherwise go round forever.
  for (int hops = 0; hops < 40 && fs::is_symlink(path, ec); ++hops) {
    const fs::path to = fs::read_symlink(path, ec);
    if (ec) break;
    // A relative target counts from the link's own folder: /a/link pointing to ../b/f becomes
    // /a/../b/f.
    path = to.is_absolute() ? to : path.parent_path() / to;
  }
  return path;
}

}  // namespace

fs::path PathOf(const std::string& name) {
#ifdef _WIN32
  return fs::path(rtl::Wide(name));
#else
  return fs::path(name);
#endif
}

std::string NameOf(const fs::path& path) {
#ifdef _WIN32
  const std::wstring& wide = path.native();
  return rtl::Utf8(wide.data(), wide.size());
#else
  return path.native();
#endif
}

#ifdef _WIN32
std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) words.push_back(rtl::Utf8(argv[i], wcslen(argv[i])));
  return words;
}
#endif

std::FILE* OpenFile(const std::string& name, const char* mode) {
#ifdef _WIN32
  // Mode strings such as "rb" are plain ASCII, so widening them char by char is enough.
  const std::wstring wideMode(mode, mode + std::strlen(mode));
  return _wfopen(rtl::WidePath(name).c_str(), wideMode.c_str());
#else
  return std::fopen(name.c_str(), mode);
#endif
}

// Gives "a" for "a/b.wav", "/" for "/b.wav" and an empty string for "b.wav"; callers turn the
// empty one into "." before they open it.
std::string FolderOf(const std::string& name) {
  size_t i = name.size();
  while (i > 0 && !IsSeparator(name[i - 1])) --i;
  if (i == 0) return "";
  // The root and a drive keep their separator; a folder's own is dropped.
  const bool root = i == 1 || (i <= 3 && name[i - 1] != '/' && name[1] == ':');
  return name.substr(0, root ? i : i - 1);
}

std::string FileNameOf(const std::string& name) {
  size_t i = name.size();
  while (i > 0 && !IsSeparator(name[i - 1])) --i;
  return name.substr(i);
}

std::string Beside(const std::string& name, const std::string& fileName) {
  const std::string folder = FolderOf(name);
  if (folder.empty()) return fileName;
  // Where FolderOf dropped the separator, it is the character of `name` just past the folder, so
  // the caller's own kind of slash is kept: for "a/b.wav" and "c", name[1] is '/' and the result
  // is "a/c".
  return IsSeparator(folder.back()) ? folder + fileName : folder + name[folder.size()] + fileName;
}

// The bytes go from the file straight into `bytes`, sized from the length and
// a byte more, so that the first read already meets the end; what tells no
// length (a pipe), or a file that grows meanwhile, is read on with the room
// doubled each time. A reading that may stop early goes a chunk at a time.
std::string ReadAll(std::FILE* in, uintmax_t sizeHint, Bytes& bytes, const Enough& enough) {
  // A file of 100 bytes gets room for 101: the first read returns 100, less than the room, and the
  // loop ends without a second round. The bound on the hint keeps the added byte from overflowing.
  size_t room = enough                                    ? kReadChunk
                : sizeHint > 0 && sizeHint < SIZE_MAX / 2 ? static_cast<size_t>(sizeHint) + 1
                                                          : 65536;
  size_t used = 0;
  for (;;) {
    bytes.resize(room);
    const size_t chunkAt = used;
    used += std::fread(bytes.data() + used, 1, room - used, in);
    EndIfInterrupted();
    // Asked after the last, short read too. When a file's length is an exact multiple of
    // kReadChunk and nothing stopped it before, one more round reads no bytes and asks again with
    // chunkAt equal to the size. Stopping here does not hide a read error, which is still reported
    // below.
    if (enough && enough(bytes::ByteSpan(bytes.data(), used), chunkAt)) break;
    if (used < room) break;  // the end, or a failure
    // With `enough` the room grows by one chunk, so that each question follows one chunk of
    // reading; without it, doubling keeps the number of regrowths small.
    room = enough ? room + kReadChunk : room <= SIZE_MAX / 2 ? 2 * room : SIZE_MAX;
  }
  bytes.resize(used);
  return std::ferror(in) ? Reason() : "";
}

std::string ReadAll(const std::string& name, Bytes& bytes, bool* notOpened, const Enough& enough) {
  // Set first and cleared only once there is a stream to read, so each early return below leaves
  // it true.
  if (notOpened) *notOpened = true;
  if (IsStandardStream(name)) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    if (notOpened) *notOpened = false;
    return ReadAll(stdin, 0, bytes, enough);
  }
  std::error_code ec;
  const fs::path path = PathOf(name);
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return "no such file";
  if (fs::is_directory(status)) return "it is a folder, not a file";
  std::FILE* in = OpenFile(name, "rb");
  if (in == nullptr) return Reason();
  if (notOpened) *notOpened = false;
  // Only a regular file's length is used as the hint; for a pipe or a device, or when the length
  // cannot be had, 0 makes the reading start with the default room.
  const uintmax_t length = fs::is_regular_file(status) ? fs::file_size(path, ec) : 0;
  const std::string why = ReadAll(in, ec ? 0 : length, bytes, enough);
  std::fclose(in);
  return why;
}

bool ReadFileUntil(const std::string& name, Bytes& out, const Enough& enough, std::string& error) {
  bool notOpened = false;
  const std::string why = ReadAll(name, out, &notOpened, enough);
  if (why.empty()) return true;
  // Tells a file that is there but was refused from one that is missing or a folder. It compares
  // the very texts ReadAll returns, so a change of wording there has to be made here too.
  const bool refused = notOpened && why != "no such file" && why != "it is a folder, not a file";
  error = (refused ? "cannot open " : "cannot read ") + (IsStandardStream(name) ? "standard input" : name) + ": " + why;
  return false;
}

bool ReadWholeFile(const std::string& name, Bytes& out, std::string& error) {
  // The null `enough` makes ReadAll go on to the end of the input.
  return ReadFileUntil(name, out, nullptr, error);
}

OutputPlace LookAtOutput(const std::string& name, size_t headBytes) {
  OutputPlace place;
  if (IsStandardStream(name)) {
    place.kind = OutputPlace::Stream;
    return place;
  }
  // Links are followed before anything else, so that a later rename replaces the file a link names
  // and leaves the link itself. A dangling link comes out as New under its target's name.
  const fs::path path = Resolved(PathOf(name));
  place.name = NameOf(path);
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) {
    place.kind = OutputPlace::New;
  } else if (fs::is_directory(status)) {
    place.kind = OutputPlace::Folder;
  } else if (!fs::is_regular_file(status)) {
    place.kind = OutputPlace::Device;
  } else if (fs::file_size(path, ec) == 0 && !ec) {
    place.kind = OutputPlace::Empty;
  } else {
    place.kind = OutputPlace::File;
    place.head.resize(headBytes);
    std::FILE* f = OpenFile(place.name, "rb");
    // Cut to what was really read: a file of 10 bytes asked for 16 gives 10. A file that cannot be
    // opened is still a File, with an empty head.
    place.head.resize(f ? std::fread(place.head.data(), 1, headBytes, f) : 0);
    if (f) std::fclose(f);
  }
  return place;
}

// Creates the file only if the name is free and locks it for as long as it stays open. The caller
// owns the descriptor; -1 means failure, with errno telling why.
int CreateHeld(const std::string& name) {
#ifdef _WIN32
  // Shared for deleting, so that an interrupt removes it while it is open;
  // without asking for deletion itself, so that the passes can open it too.
  HANDLE h = CreateFileW(rtl::WidePath(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // Callers know only errno: CreateTemporaryBeside tries another name on EEXIST, and Reason
    // turns the rest into text.
    errno = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? EEXIST
            : code == ERROR_ACCESS_DENIED                             ? EACCES
            : code == ERROR_PATH_NOT_FOUND                            ? ENOENT
            : code == ERROR_DISK_FULL                                 ? ENOSPC
                                                                      : EINVAL;
    return -1;
  }
  LockedByUs(h);
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  // From a successful _open_osfhandle on, closing the descriptor closes the handle too, so it is
  // closed by hand only on failure.
  if (fd < 0) CloseHandle(h);
  return fd;
#else
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
  return fd;
#endif
}

// Tests for a live owner by trying to take the owner's lock. The attempt's own lock goes with the
// close, and a file that cannot be opened counts as not free.
bool FreeToRemove(const std::string& name) {
#ifdef _WIN32
  HANDLE h =
      CreateFileW(rtl::WidePath(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool free = LockedByUs(h);
  CloseHandle(h);
  return free;
#else
  // O_NOFOLLOW refuses a link put under that name, and O_NONBLOCK keeps the open from waiting on a
  // pipe.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // flock belongs to the opening, not the process, so a temporary this same process holds open is
  // also found in use.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
#endif
}

std::string TemporaryName(const std::string& name) {
  static std::mt19937 pick(std::random_device{}());
  const char letters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string tail(kTemporaryTail, '0');
  // 36 leaves out the string's closing zero. Six letters give about 2.2 billion names, so a clash
  // is rare.
  for (char& c : tail) c = letters[pick() % 36];
  return name + kTemporaryMark + tail;
}

int CreateTemporaryBeside(const std::string& name, std::string& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = TemporaryName(name);
    const int fd = CreateHeld(temporary);
    if (fd >= 0) return fd;
    // Only a taken name is worth another try; other errors, such as a folder without write
    // permission, would come again. errno is left for the caller's message.
    if (errno != EEXIST) break;
  }
  temporary.clear();
  return -1;
}

#ifdef __EMSCRIPTEN__
bool ShareBytes(const std::string& from, int fd) { return ShareOnPage(from.c_str(), fd) != 0; }
#else
// False tells the caller that nothing was shared and the bytes have to be copied.
bool ShareBytes(const std::string&, int) { return false; }
#endif

bool IsTemporaryName(const std::string& entry, const std::string& base) { return IsTemporaryOf(entry, base); }

void RemoveStaleTemporaries(const std::string& name) {
  const std::string folder = FolderOf(name), base = FileNameOf(name);
  std::error_code ec;
  // Errors end the walk quietly: a folder that cannot be listed is simply not cleaned, and the
  // output goes on.
  for (fs::directory_iterator it(PathOf(folder.empty() ? "." : folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = NameOf(it->path().filename());
    if (!IsTemporaryOf(entry, base) || it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
    // Held by a live run: its own. Free: left by a run that was killed.
    const std::string stale = Beside(name, entry);
    if (FreeToRemove(stale)) rtl::DeleteFileAt(stale);
  }
}

AtomicOutput::~AtomicOutput() {
  // An output dropped without Finish counts as failed: its temporary is deleted, or its unnamed
  // file is never linked.
  if (file_) Finish(false, false);
}

// Keeps the first reason, since later failures often only follow from it. It returns false so that
// callers can fail and record why in one expression.
bool AtomicOutput::Failed(const std::string& reason) {
  if (why_.empty()) why_ = reason;
  return false;
}

bool AtomicOutput::OpenTemporary() {
  HoldInterrupts hold;  // made and recorded for the interrupt in one step
  const int fd = CreateTemporaryBeside(path_, temporary_);
  if (fd >= 0) {
    file_ = fdopen(fd, "wb");
    if (!file_) close(fd);
  }
  if (!file_) {
    temporary_.clear();  // nothing of ours to remove
    // Lets WriteFileAtomically say that the folder, not the destination itself, was the trouble.
    noTemporary_ = true;
    return Failed(Reason());
  }
  leftover_ = AddLeftover(temporary_);
  return true;
}

bool AtomicOutput::Open(const std::string& destination) {
  const OutputPlace place = LookAtOutput(destination, 0);
  path_ = place.name;
  if (place.kind == OutputPlace::Stream) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // What was printed earlier goes out before the content does.
    std::fflush(stdout);
    file_ = stdout;
    // `stream_` keeps Finish from closing stdout; `straight_` says that there is no sync to the
    // device.
    stream_ = straight_ = true;
    return true;
  }
  if (place.kind == OutputPlace::Folder) return Failed("it is a folder; give a file name");
  folder_ = FolderOf(path_);
  std::error_code ec;
  if (!fs::is_directory(PathOf(folder_.empty() ? "." : folder_), ec))
    return Failed("there is no folder " + (folder_.empty() ? "." : folder_));
  if (place.kind == OutputPlace::Device) {
    straight_ = true;
    file_ = OpenFile(path_, "wb");
    return file_ != nullptr || Failed(Reason());
  }
  RemoveStaleTemporaries(path_);
#if defined(O_TMPFILE)
  // Unnamed until it is complete: nothing of it is left whatever ends the run.
  if (place.kind == OutputPlace::New) {
    // Used for new names only, because linkat cannot replace a file. Where the file system has no
    // O_TMPFILE the open fails, and the named temporary below takes over.
    const int fd = ::open(folder_.empty() ? "." : folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0 && (file_ = fdopen(fd, "wb")) != nullptr) {
      unnamed_ = true;
      return true;
    }
    if (fd >= 0) ::close(fd);
  }
#endif
  if (!OpenTemporary()) return false;
#ifndef _WIN32
  // The replacement keeps the permissions of the file it replaces.
  struct stat old {};
  // Without this, a file of mode 0600 would come back as 0644 under a umask of 022.
  if (place.kind != OutputPlace::New && ::stat(path_.c_str(), &old) == 0) ::fchmod(fileno(file_), old.st_mode & 07777);
#endif
  return true;
}

// Needs an open file_ and clears it, so the destructor does not finish a second time. With `ok`
// false it only closes and discards.
bool AtomicOutput::Finish(bool ok, bool sync) {
  // Catches an earlier failed write that the caller did not check.
  if (ok && std::ferror(file_)) ok = Failed(Reason());
  if (stream_) {
    if (std::fflush(file_) != 0 && ok) ok = Failed(Reason());
    file_ = nullptr;
    return ok;
  }
  // A device takes what it is given; many refuse a flush to the device.
  if (ok && std::fflush(file_) != 0) ok = Failed(Reason());
  // Synced before the link or rename, so that after a power cut the name does not stand for
  // content that never reached the device.
  if (ok && sync && !straight_ && !SyncToDevice(file_)) ok = Failed(Reason());
  // The last look before the new content takes the name; an interrupt seen here leaves the old
  // file as it was.
  if (ok && Interrupted() != 0) {
    std::fclose(file_);
    file_ = nullptr;
    EndAsInterrupted();  // removes the temporary
  }
#if defined(O_TMPFILE)
  if (ok && unnamed_) {
    const std::string self = "/proc/self/fd/" + std::to_string(fileno(file_));
    // Gives the unnamed file its name, which has to happen while the descriptor is open: closing
    // it unlinked would discard the content.
    int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW);
    // Without /proc the first call finds no such path, so the descriptor itself is tried.
    if (linked != 0 && errno == ENOENT) linked = ::linkat(fileno(file_), "", AT_FDCWD, path_.c_str(), AT_EMPTY_PATH);
    if (linked != 0)
      ok = Failed(errno == EEXIST ? "a file of that name appeared meanwhile, and it is not written over" : Reason());
  }
#endif
  // Closing can still report a failed write, so it comes before the rename, while the old file is
  // untouched.
  if (std::fclose(file_) != 0 && ok) ok = Failed(Reason());
  file_ = nullptr;
  if (!temporary_.empty()) {
    std::string why;
    if (ok && !Rename(temporary_, path_, why)) ok = Failed(why);
    if (!ok) rtl::DeleteFileAt(temporary_);
    // Taken off the interrupt's list only after the rename or deletion, so an interrupt before
    // that still knows of the temporary.
    DropLeftover(leftover_);
    leftover_ = -1;
    temporary_.clear();
  }
  if (ok && sync && !straight_) SyncFolder(folder_);
  return ok;
}

bool WriteFileAtomically(const std::string& destination, bytes::ByteSpan bytes, std::string& error) {
  AtomicOutput out;
  bool ok = out.Open(destination);
  if (ok && std::fwrite(bytes.data(), 1, bytes.size(), out.File()) != bytes.size()) ok = out.Failed(Reason());
  // Finish runs after a failed write too, as it removes the temporary. Empty `bytes` pass the
  // check above, 0 written of 0, and make an empty file.
  if (out.File() && !out.Finish(ok, true)) ok = false;
  if (ok) return true;
  // When no temporary could be made in folder d, this reads "cannot write d/a.wav: cannot create a
  // file in d: " and then the reason.
  error = "cannot write " + (IsStandardStream(destination) ? std::string("standard output") : destination) + ": " +
          (out.NoTemporary() ? "cannot create a file in " + (out.Folder().empty() ? "." : out.Folder()) + ": " : "") +
          out.Why();
  return false;
}

bool SamePath(const std::string& a, const std::string& b) {
  if (IsStandardStream(a) || IsStandardStream(b)) return false;
  // Two files that are there: the runtime's identity (hard links included).
  if (rtl::SameFile(a, b)) return true;
  // Either may not exist yet: then the names decide.
  std::error_code ec;
  // Resolves links and ".." in the part that exists and tidies the rest by name, so "sub/../new"
  // equals "new" before either is made. Making both absolute first lets a relative name match a
  // full one.
  const fs::path ca = fs::weakly_canonical(fs::absolute(PathOf(a), ec), ec);
  const fs::path cb = fs::weakly_canonical(fs::absolute(PathOf(b), ec), ec);
#ifdef _WIN32
  // Windows file names are case-insensitive.
  auto lower = [](std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
  };
  return lower(ca.wstring()) == lower(cb.wstring());
#else
  return ca == cb;
#endif
}

std::string ProgramFolder(const char* argv0) {
  const std::string self = rtl::ProgramPath();
  if (!self.empty()) return NameOf(PathOf(self).parent_path());
  std::error_code ec;
  // When the runtime cannot tell the program's path, argv[0] is taken from the current directory;
  // a bare command name then gives that directory.
  return NameOf(fs::absolute(PathOf(argv0), ec).parent_path());
}

}  // namespace tools
