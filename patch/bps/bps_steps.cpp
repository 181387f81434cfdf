#include "patch/bps/bps_steps.h"

#include "patch/bps/bps_marker.h"
#include "patch/bps/file_walk.h"
#include "patch/undo_journal.h"
#include "runtime/fs.h"

namespace patch::bps {
namespace {

// The payload checked whole; its source and result become the check record.
void Open(PatchSession& session, rtl::File& self) {
  if (session.PayloadAt > kLargestFile) StopUnchanged(static_cast<int>(rtl::IoCode::EndOfFile));
  FileLayout l;
  // A damaged payload ends the preview as a cut-short IPS one does.
  if (WalkFile(self, static_cast<uint32_t>(session.PayloadAt), l) != Fault::None)
    StopUnchanged(static_cast<int>(rtl::IoCode::EndOfFile));
  session.Check = CheckRecord{{l.sourceSize, l.sourceCrc}, {l.targetSize, l.targetCrc}};
}

// A file over 4 GiB - 1 is refused; one with a copier header before the
// source is taken with it (CopierHeaderKept); otherwise the verified copy's
// decision, its question included.
StepResult Judge(PatchSession& session, ProgressSink& progress) {
  const CheckRecord& check = *session.Check;
  session.CopierHeader = 0;
  const int64_t size = rtl::FileSizeOf(session.FileName);
  if (size > static_cast<int64_t>(kLargestFile)) return {Verdict::Stops, Say::Nothing, Say::TooLarge, {}};
  if (size > 0 && static_cast<uint64_t>(size) % kCopierBlock == kCopierHeader) {
    HostProgress checking(progress, WorkStage::Checking);
    const FileStamp data = StampOfFile(session.FileName, &check, &checking, kCopierHeader);
    if (data == check.original) {
      session.CopierHeader = kCopierHeader;
      session.JudgedStamp = data;
      return {Verdict::GoesOn, Say::Nothing, Say::CopierHeaderKept, {}};
    }
  }
  return JudgeTarget(session, progress);
}

// The result written into work from the target and the payload. Only a file
// patched anyway, or one that changed under the pass, fails.
bool WriteNew(const PatchSession& session, ProgressSink& progress, rtl::File& work) {
  rtl::File self, file;
  self.Open(session.ProgramPath, rtl::File::Access::ReadOnly);
  file.Open(session.FileName, rtl::File::Access::ReadOnly);
  // A file patched anyway must at least be of the source's size.
  if (file.Size() - session.CopierHeader != session.Check->original.size) return false;
  if (session.CopierHeader != 0) {
    uint8_t header[kCopierHeader];
    file.Read(header, sizeof header);
    work.Write(header, sizeof header);
  }
  FileLayout layout;
  HostProgress patching(progress, WorkStage::Patching);
  return WalkFile(self, static_cast<uint32_t>(session.PayloadAt), layout, &file, session.CopierHeader, &work,
                  session.CopierHeader, &patching) == Fault::None;
}

}  // namespace

const PatchFormat kFormat = {kMarkerText, 4, Open, Judge, nullptr, nullptr, nullptr, nullptr, WriteNew};

}  // namespace patch::bps
