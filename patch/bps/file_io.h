// The BPS decoder's ends over the runtime's files: a file to read from (the
// patch, the source), and a new file the target streams into. Failures raise
// rtl::IoError, as everywhere in the runtime layer.
#pragma once

#include <cstdint>
#include <string>

#include "patch/bps/byte_io.h"
#include "runtime/io.h"

namespace patch::bps {

// An existing file opened for reading only, or a part of one (a payload
// behind a program's image) from offset on.
// Read straight from the system, without rtl::File's cache: the decoder's
// own blocks are the cache, and a copy from anywhere reads one block, not
// the cache's 64 KiB.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(const std::string& path, uint64_t offset = 0);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  uint64_t Size() const override { return size_; }
  void ReadAt(uint64_t at, uint8_t* out, size_t count) override;

 private:
  intptr_t handle_ = 0;  // rtl::os::Handle
  uint64_t offset_ = 0, size_ = 0;
};

// A file made new under path (never over anything that has the name: the
// code rtl::kNameTaken then), written in order and read back for copies.
// Finish flushes it to the device and closes it; a sink dropped before
// Finish closes the file and leaves it for the caller to delete. One whose
// making fails leaves no file behind.
class FileSink final : public TargetSink {
 public:
  explicit FileSink(const std::string& path);
  void Append(const uint8_t* data, size_t count) override;
  void ReadBack(uint64_t at, uint8_t* out, size_t count) override;
  void Finish();

 private:
  rtl::File file_;
  uint64_t size_ = 0;
};

}  // namespace patch::bps
