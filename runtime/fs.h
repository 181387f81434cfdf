// File-system helpers of the runtime layer. None of them raises: results say
// what happened, as the Windows calls they stand for do.
#pragma once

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
std::string ReadWholeFile(const std::string& path);
std::string ProgramPath();  // full path of the running program
// The part after the last ':', '\' or '/' (the whole path when there is none).
std::string FileNamePart(const std::string& path);

}  // namespace rtl
