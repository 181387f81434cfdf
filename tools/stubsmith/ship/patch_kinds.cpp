#include "tools/stubsmith/ship/patch_kinds.h"

#include <cstring>

#include "runtime/io.h"
#include "tools/common/interrupt.h"

namespace stubsmith {

// Each row is defined beside its format's code.
extern const PatchKind kIpsKind, kBpsKind;

namespace {

const PatchKind* const kKinds[] = {&kIpsKind, &kBpsKind};

bool StartsWith(ByteSpan bytes, const char* header) {
  const size_t n = std::strlen(header);
  return bytes.size() >= n && std::memcmp(bytes.data(), header, n) == 0;
}

}  // namespace

const PatchKind* const* PatchKinds() { return kKinds; }
size_t PatchKindCount() { return sizeof kKinds / sizeof kKinds[0]; }

const PatchKind* KindOf(ByteSpan bytes) {
  for (const PatchKind* kind : kKinds)
    if (StartsWith(bytes, kind->header)) return kind;
  return nullptr;
}

const PatchKind& KindOrFirst(ByteSpan bytes) {
  const PatchKind* kind = KindOf(bytes);
  return kind ? *kind : *kKinds[0];
}

const PatchKind* FileReadWhereItIs(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return nullptr;
  std::FILE* file = tools::OpenFile(tools::NameOf(path), "rb");
  if (!file) return nullptr;
  uint8_t head[16] = {};
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  const PatchKind* kind = KindOf(ByteSpan(head, got));
  return kind && kind->ReadWhereItIs() ? kind : nullptr;
}

std::string AnyPatch() {
  std::string names;
  for (size_t i = 0; i < PatchKindCount(); ++i)
    names += std::string(i == 0 ? "" : i + 1 == PatchKindCount() ? " or " : ", ") + kKinds[i]->name;
  return std::string(kKinds[0]->article) + " " + names + " patch";
}

bool ApplyFile(const PatchKind& kind, const fs::path& patch, const fs::path& original, const fs::path& destination,
               const fs::path* keepModeOf, std::string& error) {
  std::error_code ec;
  const std::string absolute = tools::NameOf(fs::absolute(destination, ec));
  // Beside the destination under a name of ours, which an interrupt
  // removes and a later run clears when a killed one left it.
  tools::RemoveStaleTemporaries(absolute);
  fs::path work;
  for (int attempt = 0; attempt < 100 && work.empty(); ++attempt) {
    const fs::path name = tools::PathOf(tools::TemporaryName(absolute));
    if (!fs::exists(name, ec)) work = name;
  }
  if (work.empty()) {
    error = "cannot write " + destination.string() + ": no free name for a temporary file";
    return false;
  }
  struct Leftover {
    int slot;
    ~Leftover() { tools::DropLeftover(slot); }
  } leftover{tools::AddLeftover(tools::NameOf(work))};
  if (!kind.writeResult(patch, original, work, error)) return false;
  if (keepModeOf != nullptr) fs::permissions(work, fs::status(*keepModeOf, ec).permissions(), ec);
  fs::rename(work, destination, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(work, ignored);
    error = "cannot write " + destination.string() + ": " + ec.message();
    return false;
  }
  return true;
}

bool PipedFile::Read(std::string& error) { return ReadWholeFile("-", bytes_, error); }

const PatchKind* PipedFile::Kind() const {
  const PatchKind* kind = KindOf(bytes_);
  return kind && kind->ReadWhereItIs() ? kind : nullptr;
}

bool PipedFile::Keep(const std::string& name, std::string& error) {
  folder_.emplace();
  if (!folder_->Why().empty()) {
    error = "cannot keep a copy of standard input: " + folder_->Why();
    return false;
  }
  path_ = folder_->File(name);
  if (!WriteFileAtomically(path_, bytes_, error)) return false;
  Bytes().swap(bytes_);  // the file holds them now
  return true;
}

std::string PipedFile::Shown(std::string text) const {
  static const std::string kShown = "standard input";
  if (path_.empty()) return text;
  for (size_t at = text.find(path_); at != std::string::npos; at = text.find(path_, at + kShown.size()))
    text.replace(at, path_.size(), kShown);
  return text;
}

}  // namespace stubsmith
