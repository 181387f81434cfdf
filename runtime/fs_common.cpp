// File-system helpers that are the same on every platform.
#include "runtime/backend.h"
#include "runtime/fs.h"
#include "runtime/io.h"

namespace rtl {

std::string FileNamePart(const std::string& path) {
  size_t cut = path.find_last_of(":\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Written through the runtime's own calls, not the system's copy, so that
// the new file is made with create-new (nothing can be replaced, not even by
// a race) and flushed before anyone relies on it.
int CopyToNewFile(const std::string& from, const std::string& to, Progress* progress) {
  os::Handle in = 0, out = 0;
  if (int code = os::OpenExisting(from, false, in)) return code;
  int code = os::CreateNew(to, out);
  if (code) {
    os::CloseFile(in);
    return code;
  }
  constexpr size_t kChunk = 1 << 20;
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunk]);
  uint64_t total = 0;
  os::SizeOf(in, total);  // for the progress only: the copy goes on to the end it meets
  try {
    for (uint64_t at = 0; !code;) {
      size_t got = 0, put = 0;
      code = os::ReadAt(in, at, buffer.get(), kChunk, got);
      if (code || got == 0) break;
      code = os::WriteAt(out, at, buffer.get(), got, put);
      if (!code && put != got) code = static_cast<int>(IoCode::DiskFull);
      at += got;
      if (progress && !code) progress->Advance(at, total < at ? at : total);
    }
  } catch (...) {  // stopped from the progress: no part copy stays
    os::CloseFile(out);
    os::CloseFile(in);
    DeleteFileAt(to);
    throw;
  }
  if (!code) {
    try {
      // Gigabytes may still be on their way to the device: progress goes on
      // being told while they are.
      code = os::FlushWaiting(out, progress, total);
    } catch (...) {
      os::CloseFile(out);
      os::CloseFile(in);
      DeleteFileAt(to);
      throw;
    }
  }
  const int closed = os::CloseFile(out);
  if (!code) code = closed;
  os::CloseFile(in);
  if (code) DeleteFileAt(to);  // ours: made new above, so no one else's file
  return code;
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

namespace rtl {

int PlainFile::OpenShared(const std::string& path) {
  Close();
  os::Handle handle = 0;
  if (int code = os::OpenExisting(path, true, handle)) return code;
  handle_ = handle;
  open_ = true;
  return 0;
}

int PlainFile::ReadAt(uint64_t position, void* buffer, size_t count, size_t& done) {
  return os::ReadAt(handle_, position, buffer, count, done);
}

int PlainFile::WriteAt(uint64_t position, const void* buffer, size_t count) {
  size_t done = 0;
  const int code = os::WriteAt(handle_, position, buffer, count, done);
  return code ? code : done == count ? 0 : static_cast<int>(IoCode::DiskFull);
}

int PlainFile::Size(uint64_t& size) { return os::SizeOf(handle_, size); }
int PlainFile::Flush() { return os::Flush(handle_); }
void PlainFile::StartFlush(uint64_t from, uint64_t to) { os::StartFlush(handle_, from, to); }

void PlainFile::Close() {
  if (open_) os::CloseFile(handle_);
  open_ = false;
}

}  // namespace rtl
