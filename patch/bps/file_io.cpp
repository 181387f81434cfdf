#include "patch/bps/file_io.h"

#include "runtime/backend.h"

namespace patch::bps {

FileSource::FileSource(const std::string& path, uint64_t offset) {
  file_.Open(path, rtl::File::Access::ReadOnly);
  const uint64_t size = file_.Size();
  offset_ = offset < size ? offset : size;
  size_ = size - offset_;
}

void FileSource::ReadAt(uint64_t at, uint8_t* out, size_t count) {
  file_.Seek(offset_ + at);
  file_.Read(out, count);
}

FileSink::FileSink(const std::string& path) {
  rtl::os::Handle handle = 0;
  if (int code = rtl::os::CreateNew(path, handle)) throw rtl::IoError(code);
  // Made new and shared with nobody; reopened through the cache, which
  // also serves the reads back.
  if (int code = rtl::os::CloseFile(handle)) throw rtl::IoError(code);
  file_.Open(path);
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
