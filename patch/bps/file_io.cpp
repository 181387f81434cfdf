#include "patch/bps/file_io.h"

#include "runtime/backend.h"

namespace patch::bps {

FileSource::FileSource(const std::string& path, uint64_t offset) {
  rtl::os::Handle handle = 0;
  if (int code = rtl::os::OpenExisting(path, false, handle)) throw rtl::IoError(code);
  handle_ = handle;
  uint64_t size = 0;
  if (int code = rtl::os::SizeOf(handle, size)) {
    rtl::os::CloseFile(handle);
    throw rtl::IoError(code);
  }
  offset_ = offset < size ? offset : size;
  size_ = size - offset_;
}

FileSource::~FileSource() { rtl::os::CloseFile(handle_); }

void FileSource::ReadAt(uint64_t at, uint8_t* out, size_t count) {
  while (count > 0) {
    size_t done = 0;
    if (int code = rtl::os::ReadAt(handle_, offset_ + at, out, count, done)) throw rtl::IoError(code);
    // Short only at the end: the file shrank under us.
    if (done == 0) throw rtl::IoError(static_cast<int>(rtl::IoCode::EndOfFile));
    out += done, at += done, count -= done;
  }
}

FileSink::FileSink(const std::string& path) {
  rtl::os::Handle handle = 0;
  if (int code = rtl::os::CreateNew(path, handle)) throw rtl::IoError(code);
  // Made new and shared with nobody; reopened through the cache, which
  // also serves the reads back. Made above, so ours to remove should that
  // fail: the caller never learns of a file it did not get.
  try {
    if (int code = rtl::os::CloseFile(handle)) throw rtl::IoError(code);
    file_.Open(path);
  } catch (const rtl::IoError&) {
    rtl::DeleteFileAt(path);
    throw;
  }
}

void FileSink::Append(const uint8_t* data, size_t count) {
  file_.Seek(size_);
  file_.Write(data, count);
  size_ += count;
}

void FileSink::ReadBack(uint64_t at, uint8_t* out, size_t count) {
  file_.Seek(at);
  file_.Read(out, count);
}

void FileSink::Finish() {
  file_.Flush();
  file_.Close();
}

}  // namespace patch::bps
