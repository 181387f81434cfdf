// File-system helpers of the runtime layer. None of them raises: results say
// what happened, as the Windows calls they stand for do.
#pragma once

#include <cstdint>
#include <string>

namespace rtl {

bool CopyFileReplacing(const std::string& from, const std::string& to);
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
