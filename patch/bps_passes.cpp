#include "patch/bps_passes.h"

#include "patch/bps/file_walk.h"
#include "patch/locator.h"
#include "patch/progress.h"
#include "patch/undo_journal.h"
#include "runtime/fs.h"
#include "runtime/io.h"

namespace patch {
namespace {

// The result written into work (a new file, opened) from the target and
// the payload: false when it does not give the patch's result. Raises as
// the passes do.
bool WriteResult(const PatchSession& session, ProgressSink& progress, rtl::File& work) {
  rtl::File self, file;
  self.Open(session.ProgramPath, rtl::File::Access::ReadOnly);
  file.Open(session.FileName, rtl::File::Access::ReadOnly);
  bps::FileLayout layout;
  bps::Fault fault = bps::Fault::WrongSourceSize;
  // A file patched anyway must at least be of the source's size.
  if (file.Size() - session.CopierHeader == session.Check->original.size) {
    if (session.CopierHeader != 0) {
      uint8_t header[kCopierHeader];
      file.Read(header, sizeof header);
      work.Write(header, sizeof header);
    }
    HostProgress patching(progress, WorkStage::Patching);
    fault = bps::WalkFile(self, session.PayloadAt, layout, &file, session.CopierHeader, &work, session.CopierHeader,
                          &patching);
  }
  // Only a file patched anyway, or one that changed under the pass, fails.
  return fault == bps::Fault::None;
}

StepResult Result(Verdict verdict, Say say) { return {verdict, Say::Nothing, say, {}}; }

}  // namespace

bool LocateBps(PatchSession& session) {
  rtl::File self;
  self.Open(session.ProgramPath, rtl::File::Access::ReadOnly);
  const PayloadAt found = LocateAnyPayload(self);
  session.PayloadBps = found.format == PayloadFormat::Bps;
  if (!session.PayloadBps) return false;
  if (found.header > kLargestFile) StopUnchanged(static_cast<int>(rtl::IoCode::EndOfFile));
  session.PayloadAt = static_cast<uint32_t>(found.header);
  bps::FileLayout l;
  const bps::Fault fault = bps::WalkFile(self, found.header, l);
  self.Close();
  // A damaged payload ends the preview as a cut-short IPS one does.
  if (fault != bps::Fault::None) StopUnchanged(static_cast<int>(rtl::IoCode::EndOfFile));
  session.Check = CheckRecord{{l.sourceSize, l.sourceCrc}, {l.targetSize, l.targetCrc}};
  return true;
}

StepResult JudgeBps(PatchSession& session, ProgressSink& progress) {
  const CheckRecord& check = *session.Check;
  session.CopierHeader = 0;
  const int64_t size = rtl::FileSizeOf(session.FileName);
  if (size > static_cast<int64_t>(kLargestFile)) return Result(Verdict::Stops, Say::TooLarge);
  if (size > 0 && static_cast<uint64_t>(size) % kCopierBlock == kCopierHeader) {
    HostProgress checking(progress, WorkStage::Checking);
    const FileStamp data = StampOfFile(session.FileName, &check, &checking, kCopierHeader);
    if (data == check.original) {
      session.CopierHeader = kCopierHeader;
      session.JudgedStamp = data;
      return Result(Verdict::GoesOn, Say::CopierHeaderKept);
    }
  }
  return JudgeTarget(session, progress, &session.JudgedStamp);
}

StepResult RecheckBps(PatchSession& session, ProgressSink& progress) {
  HostProgress checking(progress, WorkStage::Checking);
  const FileStamp now = StampOfFile(session.FileName, &*session.Check, &checking, session.CopierHeader);
  return now == session.JudgedStamp ? Result(Verdict::GoesOn, Say::Nothing) : JudgeBps(session, progress);
}

// What the pass writes on the target's volume: the result, and the backup.
void CheckFreeSpace(const PatchSession& session, bool backup) {
  // The backup is of the whole file as judged, header and all.
  uint64_t wanted = session.Check->result.size + session.CopierHeader, free = 0;
  if (backup) wanted += session.JudgedStamp.size + session.CopierHeader;
  // A volume that does not say goes on: its writes still fail on their own.
  if (rtl::FreeSpaceBeside(session.FileName, free) == 0 && free < wanted)
    StopUnchanged(static_cast<int>(rtl::IoCode::DiskFull));
}

StepResult PatchBps(PatchSession& session, ProgressSink& progress) {
  const std::string work = session.FileName + kPartial;
  if (const int code = RemoveStaleTemporary(work)) StopUnchanged(code);
  {
    rtl::PlainFile made;
    if (const int code = made.CreateHeld(work)) {
      if (code != static_cast<int>(rtl::IoCode::AccessDenied)) StopUnchanged(code);
      return Result(Verdict::Stops, Say::NoNewFile);
    }
  }
  bool done = false;
  {
    rtl::File result;
    try {
      result.Open(work);
      done = WriteResult(session, progress, result);
      if (done) result.Flush();  // on the device before it takes the file's place
      result.Close();
      if (done)
        if (const int code = rtl::ReplaceWith(session.FileName, work)) StopUnchanged(code);
    } catch (...) {
      result.Abandon();
      rtl::DeleteFileAt(work);
      throw;
    }
  }
  if (!done) {
    rtl::DeleteFileAt(work);
    return Result(Verdict::Stops, Say::NotTheResultKept);
  }
  session.TargetChanged = true;
  return Result(Verdict::Patched, Say::Completed);
}

}  // namespace patch
