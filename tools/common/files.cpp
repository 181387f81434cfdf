/*
 * Reads whole files or streams into memory and writes outputs so that the destination changes only
 * once its new content is complete. Reading by path checks the file's status, opens it and hands
 * the stream to the ReadAll that grows the buffer. Writing goes through AtomicOutput: Open picks
 * the real destination and a stream, the caller writes to File(), and Finish closes it, then
 * renames or removes the temporary. Failures come back as text, mostly taken from errno, so a
 * reason has to be fetched before another call can overwrite it.
 */
#include "tools/common/files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tools {

namespace {

std::string Reason() { return std::strerror(errno); }

bool SyncToDevice(std::FILE* f) {
#ifdef _WIN32
  return _commit(_fileno(f)) == 0;
#else
  return ::fsync(fileno(f)) == 0;
#endif
}

// A new file, never one that is there already.
std::FILE* CreateNew(const fs::path& path) {
#ifdef _WIN32
  const int fd = _wopen(path.wstring().c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0666);
#else
  // O_EXCL makes the check for an existing name and the creation one step, and its EEXIST is what
  // tells Open to try the next name.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
#endif
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (!file) close(fd);
  return file;
}

bool Rename(const fs::path& from, const fs::path& to, std::string& why) {
#ifdef _WIN32
  if (MoveFileExW(from.wstring().c_str(), to.wstring().c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  why = "it is in use or read-only";
  return false;
#else
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) why = ec.message();
  return !ec;
#endif
}

}  // namespace

// The bytes go from the file straight into `bytes`, sized from the length and
// a byte more, so that the first read already meets the end; what tells no
// length (a pipe), or a file that grows meanwhile, is read on with the room
// doubled each time. A reading that may stop early goes a chunk at a time.
std::string ReadAll(std::FILE* in, uintmax_t sizeHint, Bytes& bytes, const Enough& enough) {
  size_t room = enough                                    ? kReadChunk
                : sizeHint > 0 && sizeHint < SIZE_MAX / 2 ? static_cast<size_t>(sizeHint) + 1
                                                          : 65536;
  size_t used = 0;
  for (;;) {
    bytes.resize(room);
    const size_t chunkAt = used;
    used += std::fread(bytes.data() + used, 1, room - used, in);
    // Asked before the test for the end, so a short or empty last chunk is offered too: 65536
    // bytes give one call with chunkAt 0 and a second with chunkAt 65536 and nothing new.
    if (enough && enough(bytes::ByteSpan(bytes.data(), used), chunkAt)) break;
    // With a known length of 100 the room is 101, so the first read returns 100 and the loop ends
    // without growing.
    if (used < room) break;  // the end, or a failure
    room = enough ? room + kReadChunk : room <= SIZE_MAX / 2 ? 2 * room : SIZE_MAX;
  }
  bytes.resize(used);
  return std::ferror(in) ? Reason() : "";
}

std::string ReadAll(const fs::path& path, Bytes& bytes, bool* notOpened, const Enough& enough) {
  // Set before the checks so that every early return reports it; cleared once the stream is open.
  if (notOpened) *notOpened = true;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return "no such file";
  if (fs::is_directory(status)) return "it is a folder, not a file";
  std::FILE* in = std::fopen(path.string().c_str(), "rb");
  if (in == nullptr) return Reason();
  if (notOpened) *notOpened = false;
  const uintmax_t length = fs::is_regular_file(status) ? fs::file_size(path, ec) : 0;
  // A length that could not be read counts as 0, which starts the buffer at 65536 bytes instead of
  // at file_size's error value.
  const std::string why = ReadAll(in, ec ? 0 : length, bytes, enough);
  std::fclose(in);
  return why;
}

bool ReadFileUntil(const fs::path& path, Bytes& out, const Enough& enough, std::string& error) {
  bool notOpened = false;
  const std::string why = ReadAll(path, out, &notOpened, enough);
  if (why.empty()) return true;
  // The reasons are told apart by their text, so these two strings must match those returned by
  // ReadAll.
  const bool refused = notOpened && why != "no such file" && why != "it is a folder, not a file";
  error = (refused ? "cannot open " : "cannot read ") + path.string() + ": " + why;
  return false;
}

bool ReadWholeFile(const fs::path& path, Bytes& out, std::string& error) {
  return ReadFileUntil(path, out, nullptr, error);
}

AtomicOutput::~AtomicOutput() {
  if (file_) Finish(false, false);
}

bool AtomicOutput::Failed(const std::string& reason) {
  // Later failures, such as one while closing, do not hide the first cause.
  if (why_.empty()) why_ = reason;
  return false;
}

bool AtomicOutput::Open(const fs::path& destination, const char* suffix) {
  std::error_code ec;
  path_ = destination;
  if (fs::is_symlink(path_, ec)) {  // replace the file the link names, not the link
    fs::path resolved = fs::weakly_canonical(path_, ec);
    if (!ec) path_ = resolved;
  }
  const fs::file_status status = fs::status(path_, ec);
  if (fs::is_directory(status)) return Failed("it is a folder; give a file name");
  folder_ = path_.parent_path().empty() ? fs::path(".") : path_.parent_path();
  if (!fs::is_directory(folder_, ec)) return Failed("there is no folder " + folder_.string());
  // temporary_ stays empty here, which makes Finish stop after closing, with no rename or removal.
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    file_ = std::fopen(path_.string().c_str(), "wb");
    return file_ != nullptr || Failed(Reason());
  }
  for (int n = 1; n <= 1000 && !file_; ++n) {
    temporary_ = folder_ / (path_.filename().string() + suffix + (n > 1 ? std::to_string(n) : ""));
    file_ = CreateNew(temporary_);
    // Only a taken name is worth another try; any other error would meet the next name as well.
    if (!file_ && errno != EEXIST) break;
  }
  if (file_) return true;
  temporary_.clear();  // nothing of ours to remove
  noTemporary_ = true;
  return Failed(Reason());
}

bool AtomicOutput::Finish(bool ok, bool sync) {
  if (ok && std::ferror(file_)) ok = Failed(Reason());
  // fflush comes first because the device sync covers only what has left the stdio buffer.
  if (ok && sync && !(std::fflush(file_) == 0 && SyncToDevice(file_))) ok = Failed(Reason());
  // Closing can still fail on buffered bytes, so its result counts before the rename. The stream
  // is closed even when ok is already false.
  if (std::fclose(file_) != 0 && ok) ok = Failed(Reason());
  file_ = nullptr;
  if (temporary_.empty()) return ok;
  std::string why;
  if (ok && !Rename(temporary_, path_, why)) ok = Failed(why);
  std::error_code ec;
  if (!ok) fs::remove(temporary_, ec);
  return ok;
}

bool WriteFileAtomically(const fs::path& destination, bytes::ByteSpan bytes, std::string& error) {
  AtomicOutput out;
  bool ok = out.Open(destination, ".tmp");
  if (ok && std::fwrite(bytes.data(), 1, bytes.size(), out.File()) != bytes.size()) ok = out.Failed(Reason());
  // Finish runs after a failed write too, since it removes the temporary; File() is null only when
  // Open failed.
  if (out.File() && !out.Finish(ok, true)) ok = false;
  if (ok) return true;
  error = "cannot write " + destination.string() + ": " +
          (out.NoTemporary() ? "cannot create a file in " + out.Folder().string() + ": " : "") + out.Why();
  return false;
}

bool SamePath(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
  fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
#ifdef _WIN32
  // Windows file names are case-insensitive.
  auto lower = [](std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
  };
  return lower(ca.wstring()) == lower(cb.wstring());
#else
  // When both exist the file system decides, so two hard links to one file count as the same.
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  return ca == cb;
#endif
}

fs::path ProgramFolder(const char* argv0) {
  std::error_code ec;
#ifdef _WIN32
  wchar_t buffer[MAX_PATH * 4];
  DWORD length = GetModuleFileNameW(nullptr, buffer, sizeof buffer / sizeof buffer[0]);
  // A length equal to the buffer's size means the path was truncated, so argv0 is used instead.
  if (length > 0 && length < sizeof buffer / sizeof buffer[0]) return fs::path(buffer).parent_path();
#else
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.parent_path();
#endif
  return fs::absolute(fs::path(argv0), ec).parent_path();
}

}  // namespace tools
