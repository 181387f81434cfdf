// File-system helpers of the runtime layer. None of them raises: results say
// what happened, as the Windows calls they stand for do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rtl {

// Told how far a long copy or read has got, every MiB or so. It may throw
// to stop the work: whatever the work made is removed first.
class Progress {
 public:
  virtual void Advance(uint64_t done, uint64_t total) = 0;

 protected:
  ~Progress() = default;
};

bool CopyFileReplacing(const std::string& from, const std::string& to);
// The code CopyToNewFile gives when something already has the name to.
inline constexpr int kNameTaken = 80;  // ERROR_FILE_EXISTS
// Copies from to a file created under the name to, never replacing anything
// that has that name (kNameTaken then): 0, or the cause of the failure. The
// copy is on the device when it returns 0; a failed copy leaves no file.
int CopyToNewFile(const std::string& from, const std::string& to, Progress* progress = nullptr);
// The same file (hard links included), compared by the file system's
// identity, not by name, with the size and times as a second witness (an
// identity alone can be shared by two files under Wine); false when either
// cannot be looked at.
bool SameFile(const std::string& a, const std::string& b);
bool DeleteFileAt(const std::string& path);
// The current directory, at most capacity - 1 characters; empty when it does not fit.
std::string GetCurrentDir(size_t capacity);
bool SetCurrentDir(const std::string& path);
bool FileExists(const std::string& path);     // a file, not a directory
int64_t FileSizeOf(const std::string& path);  // from the directory entry; -1 if absent
// The whole file, byte for byte; raises IoError when it cannot be opened or read.
// The tools keep their own (tools/common/files.h): "-", stops and messages.
std::string ReadWholeFile(const std::string& path);
std::string ProgramPath();  // full path of the running program
// The part after the last ':', '\' or '/' (the whole path when there is none),
// on every system: tools::FileNameOf splits at '/' alone on posix.
std::string FileNamePart(const std::string& path);

// The code a file held by another live process gives (ERROR_SHARING_VIOLATION).
inline constexpr int kInUse = 32;
// Renames from to to, never replacing anything that has the name to
// (kNameTaken then): 0, or the cause of the failure.
int RenameNoReplace(const std::string& from, const std::string& to);

// Puts the file from in the place of the file to in one step, a rename over
// it, keeping to's attributes and access list (Windows, read-only aside) or
// mode (posix): at every instant to is its old self or from's bytes. 0, or
// the cause of the failure, with to as it was (from may have taken its
// attributes already; the caller removes it).
int ReplaceWith(const std::string& to, const std::string& from);
// The bytes this process may still write on the volume of path's folder.
int FreeSpaceBeside(const std::string& path, uint64_t& bytes);

// Which file a handle is, as the file system tells it, and its state.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t idHigh = 0, idLow = 0;
  uint64_t size = 0;
  int64_t writeTime = 0;  // in the system's own unit
  bool regular = false;   // a file on a disk, not a device or a pipe
  bool SameFile(const FileIdentity& other) const {
    return volume == other.volume && idHigh == other.idHigh && idLow == other.idLow;
  }
};

// A file worked on through plain positioned calls, for what must not go
// through the cache of io.h: the undo journal, and the target while it is
// read for the journal or put back from it. Every call returns 0 or the
// cause of the failure; none raises. Closed by the destructor.
class PlainFile {
 public:
  PlainFile() = default;
  ~PlainFile() { Close(); }
  PlainFile(const PlainFile&) = delete;
  PlainFile& operator=(const PlainFile&) = delete;

  // An existing file, shared with other readers and writers.
  int OpenShared(const std::string& path);
  // A file made new under path (kNameTaken when anything has the name),
  // held: no other process can open it for writing while it is open
  // (Windows: no write sharing; posix: under flock).
  int CreateHeld(const std::string& path);
  // An existing file, held as CreateHeld holds it; kInUse while another
  // process holds it.
  int OpenHeld(const std::string& path);
  int ReadAt(uint64_t position, void* buffer, size_t count, size_t& done);
  // Short writes are DiskFull.
  int WriteAt(uint64_t position, const void* buffer, size_t count);
  int Size(uint64_t& size);
  int SetSize(uint64_t size);
  int Identity(FileIdentity& identity);
  int Flush();
  // Sets the device to work on [from, to) without waiting (a hint).
  void StartFlush(uint64_t from, uint64_t to);
  // Gives a held file the name to, never replacing anything (kNameTaken):
  // 0 once renamed, else the cause, with the name still from. Held again
  // afterwards under the name it has, unless another process took it in
  // the moment Windows lets it go for the rename: then it is left closed
  // (IsOpen() false), whatever the result.
  int RenameHeld(const std::string& from, const std::string& to);
  // A held file removed while still held, so that no one can open it
  // between the removal and the close; then closed.
  int DeleteAndClose(const std::string& path);
  void Close();
  bool IsOpen() const { return open_; }

 private:
  intptr_t handle_ = 0;
  bool open_ = false;
};

// Makes a new or removed name in path's folder last on the device (posix);
// Windows keeps its folders' changes in the file system's own log.
int FlushFolderOf(const std::string& path);

}  // namespace rtl
