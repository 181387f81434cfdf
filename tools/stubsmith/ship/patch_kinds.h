// The patch formats stubsmith reads and writes: one row each, defined beside
// the format's own code (ship/ips_file.cpp, ship/bps_file.cpp) and listed in
// ship/patch_kinds.cpp. The commands reach a format only through its row.
// A plain patch file is of one of two kinds, as in the program:
//  - handed to the program's passes, which patch the target in place (IPS):
//    its row has no file functions;
//  - read where it is, checked whole, and its result written to a new file
//    that takes the target's place (BPS): the row's file functions do that.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tools/stubsmith/formats/bytes.h"
#include "tools/stubsmith/ship/program_run.h"
#include "tools/stubsmith/ship/shipped.h"

namespace stubsmith {

namespace fs = std::filesystem;

struct PatchKind {
  const char* name;       // "IPS", as messages name the format
  const char* article;    // "an": "an IPS patch"
  const char* header;     // what its file starts with
  const char* extension;  // ".ips": diff writes the format for an output named so
  const char* option;     // "ips": diff's option that names it outright

  // diff: the patch that turns original into modified, false with the
  // message where the format cannot say it; then what was written, the words
  // after "wrote OUT: ", and whether the patch changes nothing.
  bool (*diff)(ByteSpan original, ByteSpan modified, Bytes& patch, std::string& error);
  std::string (*wrote)(ByteSpan original, ByteSpan modified, ByteSpan patch, bool& changesNothing);

  // make --original: why the format refuses it (it checks the original
  // itself); null where the option adds the check record.
  const char* originalRefusal;

  // A plain file read where it is (null for one handed to the passes).
  // check: the file checked whole, and with an original also against it;
  // false with the message. lines: what check prints of it after its name.
  bool (*checkFile)(const fs::path& patch, const fs::path* original, std::string& lines, std::string& error);
  // The result written into a file made new under work, checked; on any
  // failure work is removed again.
  bool (*writeResult)(const fs::path& patch, const fs::path& original, const fs::path& work, std::string& error);

  // A shipped copy's payload, whose header is at file[start]: read as the
  // program reads it (out.patch.after one past its end); and checked before
  // make appends it (force: a payload the program ends early all the same),
  // with what other patchers may read differently.
  bool (*readPayload)(ByteSpan file, size_t start, ShippedPatch& out, std::string& error);
  bool (*acceptPayload)(ByteSpan patch, bool force, std::vector<std::string>& warnings, std::string& error);

  bool ReadWhereItIs() const { return writeResult != nullptr; }
  std::string APatch() const { return std::string(article) + " " + name + " patch"; }
};

// Every format, the one diff writes by default first.
const PatchKind* const* PatchKinds();
size_t PatchKindCount();

// The format whose header bytes start with; null for none.
const PatchKind* KindOf(ByteSpan bytes);
// KindOf, or else the first format, whose reader then names what is wrong.
const PatchKind& KindOrFirst(ByteSpan bytes);
// The format read where it is whose header a regular file starts with; null
// for none, for a pipe (what is read from it to look would be gone) and for
// a file that cannot be read.
const PatchKind* FileReadWhereItIs(const fs::path& path);
// "an IPS or BPS patch": any of them.
std::string AnyPatch();

// The result of patch over original written into a new file beside
// destination, which then replaces destination in one step (with the mode
// of keepModeOf when given, the file being replaced): at every instant
// destination is its old self or the result.
bool ApplyFile(const PatchKind& kind, const fs::path& patch, const fs::path& original, const fs::path& destination,
               const fs::path* keepModeOf, std::string& error);

// Standard input ("-") where a patch, or the file one reads, is given: read
// once, and for a format read where it is put in a private folder, since
// its reader reads the files where they are (a patch twice). What is not
// such a patch stays in Contents() for the caller.
class PipedFile {
 public:
  // False with the message when standard input cannot be read.
  bool Read(std::string& error);
  // The format read where it is that the bytes are; null for none.
  const PatchKind* Kind() const;
  const Bytes& Contents() const { return bytes_; }
  // The bytes put in the folder under name, and let go of here: false with
  // the message when they cannot be written.
  bool Keep(const std::string& name, std::string& error);
  const std::string& Path() const { return path_; }
  // text with the folder's file named as the user gave it, as standard input.
  std::string Shown(std::string text) const;

 private:
  Bytes bytes_;
  std::optional<TempFolder> folder_;
  std::string path_;
};

}  // namespace stubsmith
