#include "tools/stubsmith/ship/bps_file.h"

#include "patch/bps/file_io.h"
#include "runtime/io.h"
#include "tools/common/interrupt.h"
#include "tools/stubsmith/formats/bytes.h"
#include "tools/stubsmith/formats/wording.h"
#include "tools/stubsmith/ship/program_run.h"
#include "tools/stubsmith/ship/verified.h"

namespace stubsmith {

using patch::bps::Fault;

bool IsBpsFile(const fs::path& path) {
  // Not a pipe: what is read from it to look would be gone for the reader
  // after (and the decoder reads a patch twice).
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  try {
    patch::bps::FileSource file(path.string());
    uint8_t head[patch::bps::kMagicSize] = {};
    if (file.Size() < sizeof head) return false;
    file.ReadAt(0, head, sizeof head);
    return patch::bps::HasHeader(head);
  } catch (const rtl::IoError&) {
    return false;
  }
}

std::string BpsFaultMessage(const patch::bps::Report& r, const fs::path& patch, const fs::path& original) {
  const patch::bps::Layout& l = r.layout;
  switch (r.fault) {
    case Fault::WrongSourceSize:
    case Fault::SourceCrc:
      return original.string() + " is not the file the patch was made for (" + StampText({l.sourceSize, l.sourceCrc}) +
             "): " + (r.fault == Fault::WrongSourceSize ? "its size differs" : "its CRC-32 differs");
    case Fault::TargetCrc:
      return patch.string() + ": the result's CRC-32 is not the patch's (" + StampText({l.targetSize, l.targetCrc}) +
             ")";
    default: return patch.string() + ": " + patch::bps::FaultText(r.fault) + " (at byte " + HexOffset(r.at) + ")";
  }
}

bool CheckBpsFile(const fs::path& patchPath, const fs::path* original, patch::bps::Report& report, std::string& error) {
  const fs::path* reading = &patchPath;
  try {
    patch::bps::FileSource patch(patchPath.string());
    if (original == nullptr) {
      report = patch::bps::CheckPatch(patch, nullptr);
    } else {
      reading = original;
      patch::bps::FileSource source(original->string());
      reading = &patchPath;
      report = patch::bps::CheckPatch(patch, &source);
    }
  } catch (const rtl::IoError& e) {
    error = "cannot read " + reading->string() + ": " + e.what();
    return false;
  }
  if (!report.ok()) error = BpsFaultMessage(report, patchPath, original != nullptr ? *original : fs::path());
  return report.ok();
}

namespace {

// The decoder checks the source whole first, then writes the result: each
// told as the program's status line tells it.
class StatusProgress final : public patch::bps::Progress {
 public:
  void Advance(uint64_t done, uint64_t total) override {
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    if (percent != shown_ || stage_ != shownStage_) ShowProgress(stage_, percent);
    shown_ = percent, shownStage_ = stage_;
    if (done >= total) stage_ = patch::WorkStage::Patching;
  }

 private:
  patch::WorkStage stage_ = patch::WorkStage::Checking, shownStage_ = stage_;
  int shown_ = -1;
};

}  // namespace

bool WriteBpsResult(const fs::path& patchPath, const fs::path& original, const fs::path& work, std::string& error) {
  StatusProgress progress;
  patch::bps::Report report;
  std::string step = "cannot read " + patchPath.string();
  bool made = false;
  std::error_code ec;
  try {
    patch::bps::FileSource patch(patchPath.string());
    step = "cannot read " + original.string();
    patch::bps::FileSource source(original.string());
    step = "cannot write " + work.string();
    patch::bps::FileSink sink(work.string());
    made = true;
    step = "cannot make " + work.string();
    report = patch::bps::ApplyPatch(patch, source, sink, true, &progress);
    if (report.ok()) sink.Finish();
  } catch (const rtl::IoError& e) {
    // The files are closed by now, so the half-made one can go.
    if (made) fs::remove(work, ec);
    error = step + ": " + e.what();
    return false;
  }
  if (report.ok()) return true;
  fs::remove(work, ec);
  error = BpsFaultMessage(report, patchPath, original);
  return false;
}

bool ApplyBpsFile(const fs::path& patch, const fs::path& original, const fs::path& destination,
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
  if (!WriteBpsResult(patch, original, work, error)) return false;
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
