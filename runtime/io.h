// The language-runtime layer: byte-addressed files whose every failure raises
// IoError with an operating-system style code, and the texts of those codes.
#pragma once

#include <algorithm>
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

// Plain decimal, a minus sign for negatives: the one number-to-text routine
// of the program (std::to_string would bring a 200-byte digit table).
std::string DecimalText(int64_t value);

// The kind the top-level report names for an IoError.
inline constexpr const char* kIoErrorKind = "EInOutError";

// The runtime's I/O error: carries the code; what() is IoErrorText(code).
// Address() is where in the program it was raised (the caller of the
// constructor), which the top-level report shows.
class IoError : public std::exception {
 public:
  explicit IoError(int code);
  int Code() const { return code_; }
  const void* Address() const { return address_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  int code_;
  const void* address_;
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

  // The cache's block, which is also the span of the inline paths' window.
  static constexpr uint64_t kBlockSize = 64 * 1024;

  void Open(const std::string& path);  // existing file, read/write, shared
  void Seek(uint64_t position) {       // absolute; past the end is allowed
    const uint64_t at = position - winStart_;
    if (winData_ != nullptr && at <= static_cast<uint64_t>(readEnd_ - winData_))
      cur_ = winData_ + at;
    else
      LeaveWindow(position);
  }
  void Read(void* buffer, size_t count) {  // EndOfFile unless all arrive
    if (cur_ < readEnd_ && count - 1 < static_cast<size_t>(readEnd_ - cur_)) {
      std::memcpy(buffer, cur_, count);
      cur_ += count;
      return;
    }
    ReadSlow(buffer, count);
  }
  void Write(const void* buffer, size_t count) {  // DiskFull unless all go out
    if (cur_ < writeEnd_ && count - 1 < static_cast<size_t>(writeEnd_ - cur_)) {
      if (count == 1)
        *cur_ = static_cast<char8_t>(*static_cast<const uint8_t*>(buffer));
      else
        std::memcpy(cur_, buffer, count);
      cur_ += count;
      return;
    }
    WriteSlow(buffer, count);
  }
  void Close();
  bool IsOpen() const;

  // Logical size: the size on disk, grown by writes past its end.
  uint64_t Size() const {
    return winData_ != nullptr ? std::max(size_, winStart_ + (cur_ - winData_)) : size_;
  }
  uint64_t Position() const { return winData_ != nullptr ? winStart_ + (cur_ - winData_) : pos_; }

 private:
  struct Impl;
  struct Block;

  void ReadSlow(void* buffer, size_t count);
  void WriteSlow(const void* buffer, size_t count);
  void LeaveWindow(uint64_t position);
  void SetWindow(uint64_t index, Block& block);
  void Flush();

  std::unique_ptr<Impl> impl_;
  // The window: the cache block used last, with cur_ at the position. The
  // inline paths read below readEnd_ and write below writeEnd_; anything
  // else goes through the cache. Over a block whose old content is known,
  // both ends stop at the end of the file (writes only once the block is
  // dirty), so the size stays as it was. Over a block that is being written
  // from its start without having been read, only writes are inline, from
  // where the last one stopped: a Seek or a Read leaves such a window, so
  // cur_ is where its written bytes end, and the size may have grown to it.
  // Without a window winData_ and the pointers are null and pos_ holds the
  // position. The data is char8_t, not uint8_t, because a store through a
  // char8_t pointer cannot alias the pointers here: the compiler then keeps
  // them in registers across a run of single-byte writes.
  char8_t* cur_ = nullptr;
  char8_t* readEnd_ = nullptr;
  char8_t* writeEnd_ = nullptr;
  char8_t* winData_ = nullptr;
  uint64_t winStart_ = 0;
  uint64_t pos_ = 0;
  uint64_t size_ = 0;  // without what the window has grown
};

}  // namespace rtl
