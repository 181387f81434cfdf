// File access of both tools: whole files in, outputs written beside their
// destination and renamed into place, and the same-file check that keeps an
// output off its inputs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/byte_reader.h"

namespace tools {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// For a reading that needs only the start of a file: asked after each chunk
// of kReadChunk bytes (the last, shorter one too) with what was read so far
// and where that chunk starts; true stops the reading there.
using Enough = std::function<bool(bytes::ByteSpan soFar, size_t chunkAt)>;
inline constexpr size_t kReadChunk = 64 << 10;

// Empty when the whole file was read into bytes (with enough: as much of it
// as enough wanted), else why not: "no such file", "it is a folder, not a
// file", or the system's reason. notOpened, when given, tells whether the
// failure came before anything was read.
std::string ReadAll(const fs::path& path, Bytes& bytes, bool* notOpened = nullptr, const Enough& enough = nullptr);
// The same from a stream that is already open (standard input); sizeHint is
// the length when known, else 0.
std::string ReadAll(std::FILE* in, uintmax_t sizeHint, Bytes& bytes, const Enough& enough = nullptr);

// ReadAll with the message "cannot read NAME: why" ("cannot open NAME: why"
// when it could not be opened).
bool ReadWholeFile(const fs::path& path, Bytes& out, std::string& error);
// The same, stopped where enough says so.
bool ReadFileUntil(const fs::path& path, Bytes& out, const Enough& enough, std::string& error);

// An output made under a temporary name beside it and renamed into place at
// the end, so a failed run never leaves half a file under that name and keeps
// an older one. A link is followed to its file; a device or a pipe is written
// into directly.
class AtomicOutput {
 public:
  AtomicOutput() = default;
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;
  ~AtomicOutput();

  // The temporary is made new (NAME + suffix, else NAME + suffix + "2", ...):
  // a file of the user's that happens to carry that name is never written over.
  bool Open(const fs::path& destination, const char* suffix);
  std::FILE* File() const { return file_; }
  // Closes the file and puts it in place when ok, removes it otherwise. sync:
  // on the device before the rename, so that a crash cannot leave the
  // destination renamed over with its new content not yet written.
  bool Finish(bool ok, bool sync);

  // The reason of the first failure; Failed records one and returns false.
  const std::string& Why() const { return why_; }
  bool Failed(const std::string& reason);
  // Open failed while making the temporary, not on the destination itself.
  bool NoTemporary() const { return noTemporary_; }
  const fs::path& Folder() const { return folder_; }

 private:
  fs::path path_, temporary_, folder_;  // temporary_ empty: writing straight into path_
  std::FILE* file_ = nullptr;
  std::string why_;
  bool noTemporary_ = false;
};

// bytes written through an AtomicOutput, synced before the rename; the error
// names the destination ("cannot write NAME: why").
bool WriteFileAtomically(const fs::path& destination, bytes::ByteSpan bytes, std::string& error);

// The same file, compared by canonical paths (either may not exist yet).
bool SamePath(const fs::path& a, const fs::path& b);

// The folder of the running executable.
fs::path ProgramFolder(const char* argv0);

}  // namespace tools
