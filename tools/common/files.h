// File access of both tools: whole files in, outputs that appear whole or not
// at all, the look at what an output's name holds before anything is written,
// and the same-file check that keeps an output off its inputs. Names are UTF-8
// inside; on Windows they become wide names through the runtime's conversion.
// "-" is standard input where a file is read and standard output where one
// is written.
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

// A UTF-8 name as a path, and back.
fs::path PathOf(const std::string& name);
std::string NameOf(const fs::path& path);
#ifdef _WIN32
// The program's wide command line (wmain's) as UTF-8 words.
std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv);
#endif
// fopen by a UTF-8 name (the wide call on Windows).
std::FILE* OpenFile(const std::string& name, const char* mode);
// The folder part of a name ("" for a bare file name), and the part after it.
// Not rtl::FileNamePart: on posix ':' and '\' are part of a file name.
std::string FolderOf(const std::string& name);
std::string FileNameOf(const std::string& name);
// fileName in the folder of name.
std::string Beside(const std::string& name, const std::string& fileName);

inline bool IsStandardStream(const std::string& name) { return name == "-"; }

// For a reading that needs only the start of a file: asked after each chunk
// of kReadChunk bytes (the last, shorter one too) with what was read so far
// and where that chunk starts; true stops the reading there.
using Enough = std::function<bool(bytes::ByteSpan soFar, size_t chunkAt)>;
inline constexpr size_t kReadChunk = 64 << 10;

// Empty when the whole file was read into bytes (with enough: as much of it
// as enough wanted), else why not: "no such file", "it is a folder, not a
// file", or the system's reason. notOpened, when given, tells whether the
// failure came before anything was read. "-" reads standard input.
std::string ReadAll(const std::string& name, Bytes& bytes, bool* notOpened = nullptr, const Enough& enough = nullptr);
// The same from a stream that is already open; sizeHint is the length when
// known, else 0.
std::string ReadAll(std::FILE* in, uintmax_t sizeHint, Bytes& bytes, const Enough& enough = nullptr);

// ReadAll with the message "cannot read NAME: why" ("cannot open NAME: why"
// when it could not be opened). Not rtl::ReadWholeFile, which raises with the
// program's codes: the tools read "-" and report with the system's words.
bool ReadWholeFile(const std::string& name, Bytes& out, std::string& error);
// The same, stopped where enough says so.
bool ReadFileUntil(const std::string& name, Bytes& out, const Enough& enough, std::string& error);

// What an output's name holds before the command writes it. A link is looked
// through: the file it names is the output.
struct OutputPlace {
  enum Kind {
    Stream,  // "-": standard output
    New,     // nothing has the name
    Empty,   // an empty file: nothing to lose
    File,    // a file with something in it; head holds its first bytes
    Device,  // a device, a pipe or a socket: written into as it is
    Folder,
  } kind = New;
  std::string name;  // the file written, the link's target for a link
  Bytes head;
};
OutputPlace LookAtOutput(const std::string& name, size_t headBytes = 16);

// An output that appears under its name whole or not at all, and with
// nothing of it left behind when the run fails or is interrupted. A new file
// is made unnamed (O_TMPFILE) and linked in at the end, where the system
// allows it; a file that is there already is replaced by a temporary beside
// it, renamed over it at the end (a temporary of ours left by a killed run is
// removed then). A device, a pipe or "-" is written into as it is, and a
// device is not asked to flush what it cannot.
class AtomicOutput {
 public:
  AtomicOutput() = default;
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;
  ~AtomicOutput();

  bool Open(const std::string& destination);
  std::FILE* File() const { return file_; }
  // Closes the file and puts it in place when ok, removes it otherwise. sync:
  // the bytes on the device before it is put in place, so that a crash never
  // leaves the name with its new content not yet written. An interrupt
  // caught meanwhile removes it and ends the run.
  bool Finish(bool ok, bool sync);

  // The reason of the first failure; Failed records one and returns false.
  const std::string& Why() const { return why_; }
  bool Failed(const std::string& reason);
  // Open failed while making the temporary, not on the destination itself.
  bool NoTemporary() const { return noTemporary_; }
  const std::string& Folder() const { return folder_; }
  // Written into as it is: standard output, a device or a pipe.
  bool Straight() const { return straight_; }

 private:
  bool OpenTemporary();
  std::string path_, temporary_, folder_;  // temporary_ empty: unnamed or straight
  std::FILE* file_ = nullptr;
  std::string why_;
  int leftover_ = -1;  // the interrupt's record of temporary_
  bool noTemporary_ = false, straight_ = false, unnamed_ = false, stream_ = false;
};

// bytes written through an AtomicOutput, synced before it is put in place;
// the error names the destination ("cannot write NAME: why").
bool WriteFileAtomically(const std::string& destination, bytes::ByteSpan bytes, std::string& error);

// A temporary file of ours beside name, made new ("NAME.tmp-XXXXXX"), open
// for reading and writing and held so that a later run sees it in use: the
// descriptor (closing it lets go), or -1 with errno set.
int CreateTemporaryBeside(const std::string& name, std::string& temporary);
// Where the file system can give one file another's bytes without copying
// them (the web page's, whose files are slices of the user's), the file open
// at fd takes those of the file named from: true. False elsewhere, with
// nothing done: the caller copies.
bool ShareBytes(const std::string& from, int fd);
// Removes the temporaries of name that no live run holds: a killed run's.
void RemoveStaleTemporaries(const std::string& name);
// name + ".tmp-XXXXXX", the tail picked at random.
std::string TemporaryName(const std::string& name);
// Whether entry (a bare file name) is one of base's temporaries.
bool IsTemporaryName(const std::string& entry, const std::string& base);
// A new file, held by this run until the descriptor is closed (-1 and errno
// when it cannot be made), and whether a file is held by no live run.
int CreateHeld(const std::string& name);
bool FreeToRemove(const std::string& name);

// The same file: rtl::SameFile for two files that are there, else the
// canonical names, since an output may not exist yet; "-" is no file.
bool SamePath(const std::string& a, const std::string& b);

// The folder of rtl::ProgramPath, or of argv0 when the system does not tell.
std::string ProgramFolder(const char* argv0);

}  // namespace tools
