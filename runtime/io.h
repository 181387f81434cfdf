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

// Codes the program gives texts of its own; any other code reads "I/O error %d",
// apart from a posix cause without a Windows code, which reads as the system's text.
enum class IoCode : int {
  FileNotFound = 2,
  InvalidFilename = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  EndOfFile = 100,
  DiskFull = 101,
};

// "File not found", ..., the system's text (posix), or "I/O error <code>".
std::string IoErrorText(int code);

// Plain decimal, a minus sign for negatives: the one number-to-text routine
// of the program (std::to_string would bring a 200-byte digit table).
std::string DecimalText(int64_t value);
// The same digits written backwards from end, without a string; returns
// where they start. end needs 20 bytes before it.
char* DecimalDigits(int64_t value, char* end);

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
  // One more line of the report after the error's own text.
  void AddLine(const char* line) {
    if (text_.empty() || text_.back() != '.') text_ += '.';
    text_ += "\r\n";
    text_ += line;
  }

 private:
  int code_;
  const void* address_;
  std::string text_;
};

// The top-level report: "Exception %s in module %s at %p.\n%s%s". The address
// is 2 * sizeof(void*) upper-case hex digits without prefix; the last field
// is "." when the text does not already end with one, so an I/O error reads
// "...\nFile not found.".
std::string TopLevelReport(const char* kind, const char* module, const void* address, const std::string& text);

// An existing file opened for reading and writing, shared with other readers
// and writers. Reads are served from a block cache; small writes inside the
// file are held back and written in ascending order at Close (or sooner:
// file.cpp's rules); a large write, or one that grows the file, first
// writes back everything held, then goes straight to disk. Every failure
// raises IoError, at the latest in Close().
//
// The passes read headers a few bytes at a time, so Seek and Read have an
// inline path over the block that was read last; writes come a record at a
// time and always go through file.cpp.
class File {
 public:
  File();
  ~File();  // writes back what it can and closes quietly if still open
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The cache's block, which is also the span of the inline read window.
  static constexpr uint64_t kBlockSize = 64 * 1024;

  enum class Access { ReadWrite, ReadOnly };
  // An existing file, shared; a read-only one can be opened ReadOnly, which
  // then fails every write.
  void Open(const std::string& path, Access access = Access::ReadWrite);
  void Seek(uint64_t position) {  // absolute; past the end is allowed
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
  // DiskFull unless all go out; a count of 0 writes and grows nothing.
  void Write(const void* buffer, size_t count);
  // Grows the file to size (if it is smaller) with the space allocated, so
  // that writes below size cannot run out of it; on failure the file keeps
  // its size and content.
  void Reserve(uint64_t size);
  // Writes back what is held and waits until the device has it.
  void Flush();
  void Close();
  // Closes without writing back what is held: for a pass that fails and
  // puts the file back by other means.
  void Abandon() noexcept;
  bool IsOpen() const;

  // The size on disk, grown by writes past its end (those are on disk at once).
  uint64_t Size() const { return size_; }
  uint64_t Position() const { return winData_ != nullptr ? winStart_ + (cur_ - winData_) : pos_; }

  // How often this process took each of the cache's ways out: the cache's
  // tests check that their sequences take them all.
  struct Paths {
    uint64_t joined = 0;    // write-backs of dirty runs joined into one write
    uint64_t direct = 0;    // large writes inside the file that went straight to disk
    uint64_t streamed = 0;  // write-backs of writes that went on through the file
  };
  static const Paths& Taken();
  // The sizes behind the large write and the write-back of a walk that goes
  // on through the file; tests make them small to reach both with small
  // files. Returns the ones before.
  struct Tuning {
    size_t directWrite;     // a write of at least this many bytes goes straight to disk
    size_t streamedBlocks;  // ascending writes are written back once they dirty more blocks than this
  };
  static Tuning Tune(Tuning tuning);

 private:
  struct Impl;

  void ReadSlow(void* buffer, size_t count);
  void LeaveWindow(uint64_t position);

  std::unique_ptr<Impl> impl_;
  // The read window: a loaded cache block, cur_ at the position, readEnd_ at
  // the block's end or the file's end, whichever comes first. Every call
  // other than an inline Seek or Read leaves it first (pos_ then holds the
  // position), so it never sees a write. Without a window all are null.
  const uint8_t* cur_ = nullptr;
  const uint8_t* readEnd_ = nullptr;
  const uint8_t* winData_ = nullptr;
  uint64_t winStart_ = 0;
  uint64_t pos_ = 0;
  uint64_t size_ = 0;
};

}  // namespace rtl
