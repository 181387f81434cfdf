// The language-runtime layer: byte-addressed files whose every failure raises
// IoError with an operating-system style code, and the texts of those codes.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The top-level report: "Exception %s in module %s at %p.\n%s%s".
std::string TopLevelReport(const char* kind, const char* module, const void* address,
                           const std::string& text);

// An existing file opened for reading and writing, shared with other readers
// and writers. Reads are served from a large buffer; writes are gathered in a
// write-back cache and written in large ordered chunks. Every failure raises
// IoError, at the latest in Close(), which writes the cache back first.
class File {
 public:
  File();
  ~File();  // closes quietly if still open
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  void Open(const std::string& path);  // existing file, read/write, shared
  void Seek(uint64_t position);        // absolute; past the end is allowed
  void Read(void* buffer, size_t count);         // EndOfFile unless all arrive
  void Write(const void* buffer, size_t count);  // DiskFull unless all go out
  void Close();
  bool IsOpen() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rtl
