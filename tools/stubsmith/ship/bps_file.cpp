#include "tools/stubsmith/ship/bps_file.h"

#include <algorithm>
#include <cstdio>

#include "patch/bps/bps_steps.h"
#include "patch/bps/file_io.h"
#include "runtime/io.h"
#include "tools/common/interrupt.h"
#include "tools/stubsmith/formats/bps_diff.h"
#include "tools/stubsmith/formats/bytes.h"
#include "tools/stubsmith/formats/wording.h"
#include "tools/stubsmith/ship/patch_kinds.h"
#include "tools/stubsmith/ship/program_run.h"
#include "tools/stubsmith/ship/verified.h"

namespace stubsmith {

using patch::bps::Fault;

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

std::string BpsLines(const patch::bps::Layout& l) {
  std::string lines = "made for: " + StampText({l.sourceSize, l.sourceCrc}) +
                      "\nresult: " + StampText({l.targetSize, l.targetCrc}) +
                      "\nmetadata: " + (l.metadataSize == 0 ? "none" : Count(l.metadataSize, "byte", "bytes")) + "\n";
  static const char* const kNames[4] = {"SourceRead", "TargetRead", "SourceCopy", "TargetCopy"};
  for (int kind = 0; kind < 4; ++kind)
    lines += std::string(kNames[kind]) + ": " + std::to_string(l.actions[kind]) + ", " +
             Count(l.bytes[kind], "byte", "bytes") + "\n";
  char crc[40];
  std::snprintf(crc, sizeof crc, "patch CRC-32: %08X, matches\n", l.patchCrc);
  return lines + crc;
}

namespace {

bool CheckFile(const fs::path& patch, const fs::path* original, std::string& lines, std::string& error) {
  patch::bps::Report report;
  if (!CheckBpsFile(patch, original, report, error)) return false;
  lines = BpsLines(report.layout);
  return true;
}

std::string Wrote(ByteSpan original, ByteSpan modified, ByteSpan patch, bool& changesNothing) {
  changesNothing = std::equal(original.begin(), original.end(), modified.begin(), modified.end());
  return "BPS patch of " + Count(patch.size(), "byte", "bytes") + ", for an original of " +
         Count(original.size(), "byte", "bytes") + " and a result of " + Count(modified.size(), "byte", "bytes");
}

// The payload ends where its CRCs do: a signature may follow.
bool ReadPayload(ByteSpan file, size_t start, ShippedPatch& out, std::string& error) {
  out.bps = true;
  patch::bps::SpanSource payload(file.subspan(start));
  const patch::bps::Report report = patch::bps::CheckPatch(payload, nullptr, false);
  out.layout = report.layout;
  if (!report.ok()) {
    error = std::string("the BPS patch: ") + patch::bps::FaultText(report.fault) + " (at byte " +
            HexOffset(start + report.at) + ")";
    return false;
  }
  out.patch.after = start + report.layout.end;
  return true;
}

bool AcceptPayload(ByteSpan bytes, bool, std::vector<std::string>&, std::string& error) {
  patch::bps::SpanSource source(bytes);
  const patch::bps::Report report = patch::bps::CheckPatch(source, nullptr);
  if (!report.ok()) {
    error = std::string(patch::bps::FaultText(report.fault)) + " (at byte " + HexOffset(report.at) + ")";
    return false;
  }
  if (report.layout.sourceSize > patch::bps::kLargestFile || report.layout.targetSize > patch::bps::kLargestFile) {
    error = "the patch is for files larger than the program patches (4 GiB - 1 byte at most)";
    return false;
  }
  return true;
}

}  // namespace

// The payload finds the file it was made for by its own sizes and CRCs.
extern const PatchKind kBpsKind = {
    .name = "BPS",
    .article = "a",
    .header = "BPS1",
    .extension = ".bps",
    .option = "bps",
    .diff = DiffBps,
    .wrote = Wrote,
    .originalRefusal = "--original: a BPS patch checks the original itself",
    .checkFile = CheckFile,
    .writeResult = WriteBpsResult,
    .readPayload = ReadPayload,
    .acceptPayload = AcceptPayload,
};

}  // namespace stubsmith
