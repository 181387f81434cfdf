// The language-runtime layer: byte-addressed files whose every failure raises
// IoError with an operating-system style code, and the texts of those codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace rtl {

// Codes the program gives texts of its own; any other code reads "I/O error %d".
enum class IoCode : int {
  FileNotFound = 2,
  InvalidFilename = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  EndOfFile = 100,
  DiskFull = 101,
};

// "File not found", ..., or "I/O error <code>".
std::string IoErrorText(int code);

// The kind the top-level report names for an IoError.
inline constexpr const char* kIoErrorKind = "EInOutError";

// The runtime's I/O error: carries the code; what() is IoErrorText(code).
class IoError : public std::exception {
 public:
  explicit IoError(int code);
  int Code() const { return code_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  int code_;
  std::string text_;
};

// The top-level report: "Exception %s in module %s at %p.\n%s%s". The address
// is 2 * sizeof(void*) upper-case hex digits without prefix; the last field
// is "." when the text does not already end with one, so an I/O error reads
// "...\nFile not found.".
std::string TopLevelReport(const char* kind, const char* module, const void* address,
                           const std::string& text);

// An existing file opened for reading and writing, shared with other readers
// and writers. Reads are served from a large buffer; writes are gathered in a
// write-back cache and written in large ordered chunks. Every failure raises
// IoError, at the latest in Close(), which writes the cache back first.
//
// Single-byte transfers are the common case (the passes move one byte at a
// time), so Seek, Read and Write have an inline path over the block that was
// used last; everything else goes through the cache in file.cpp.
class File {
 public:
  File();
  ~File();  // writes back what it can and closes quietly if still open
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  void Open(const std::string& path);  // existing file, read/write, shared
  void Seek(uint64_t position) { pos_ = position; }  // absolute; past the end is allowed
  void Read(void* buffer, size_t count) {            // EndOfFile unless all arrive
    if (count != 0 && pos_ >= winStart_ && pos_ <= winReadEnd_ && count <= winReadEnd_ - pos_) {
      std::memcpy(buffer, winData_ + (pos_ - winStart_), count);
      pos_ += count;
      return;
    }
    ReadSlow(buffer, count);
  }
  void Write(const void* buffer, size_t count) {  // DiskFull unless all go out
    if (count != 0 && pos_ >= winStart_ && pos_ <= winWriteEnd_ && count <= winWriteEnd_ - pos_) {
      std::memcpy(winData_ + (pos_ - winStart_), buffer, count);
      pos_ += count;
      if (pos_ > winReadEnd_) winReadEnd_ = size_ = pos_;  // grown past the old end
      return;
    }
    WriteSlow(buffer, count);
  }
  void Close();
  bool IsOpen() const;

  // Logical size: the size on disk, grown by writes past its end.
  uint64_t Size() const { return size_; }
  uint64_t Position() const { return pos_; }

 private:
  struct Impl;
  void ReadSlow(void* buffer, size_t count);
  void WriteSlow(const void* buffer, size_t count);
  void ForgetWindow();
  void Flush();

  std::unique_ptr<Impl> impl_;
  uint64_t pos_ = 0;
  uint64_t size_ = 0;
  // The block used last: its data, first position, the end of its readable
  // bytes, and the end of its writable bytes (its start while it is clean,
  // so the first write to it takes the slow path and marks it dirty).
  // No window: a start above both ends, so no position falls inside.
  uint8_t* winData_ = nullptr;
  uint64_t winStart_ = UINT64_MAX;
  uint64_t winReadEnd_ = 0;
  uint64_t winWriteEnd_ = 0;
};

}  // namespace rtl
