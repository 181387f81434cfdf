// File-system helpers that are the same on every platform.
#include "runtime/backend.h"
#include "runtime/fs.h"
#include "runtime/io.h"

namespace rtl {

std::string FileNamePart(const std::string& path) {
  size_t cut = path.find_last_of(":\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Opened for reading only: a companion text file may well be read-only.
std::string ReadWholeFile(const std::string& path) {
  os::Handle handle = 0;
  if (int code = os::OpenExisting(path, false, handle)) throw IoError(code);
  std::string content;
  uint64_t size = 0;
  int code = os::SizeOf(handle, size);
  if (!code) {
    content.resize(static_cast<size_t>(size));
    size_t done = 0;
    code = os::ReadAt(handle, 0, content.data(), content.size(), done);
    if (!code && done != content.size()) code = static_cast<int>(IoCode::EndOfFile);
  }
  int closed = os::CloseFile(handle);
  if (!code) code = closed;
  if (code) throw IoError(code);
  return content;
}

}  // namespace rtl
