#include "patch/bps_passes.h"

#include "patch/bps/file_walk.h"
#include "patch/locator.h"
#include "patch/progress.h"
#include "patch/undo_journal.h"
#include "runtime/fs.h"
#include "runtime/io.h"

namespace patch {
namespace {

// The chosen file against the patch's source and result (session.Check):
// false when the pass stops. A file with a copier header before the source
// is taken with it (told when tell is set); otherwise the verified copy's
// decision, its question included. The stamp judged goes to JudgedStamp.
bool Judge(PatchSession& session, PatchHost& host, bool tell) {
  const CheckRecord& check = *session.Check;
  session.CopierHeader = 0;
  const int64_t size = rtl::FileSizeOf(session.FileName);
  if (size > static_cast<int64_t>(kLargestFile)) {
    host.ShowMessage(kTooLarge);
    return false;
  }
  if (size > 0 && static_cast<uint64_t>(size) % kCopierBlock == kCopierHeader) {
    HostProgress checking(host, WorkStage::Checking);
    const FileStamp data = StampOfFile(session.FileName, &check, &checking, kCopierHeader);
    if (data == check.original) {
      if (tell) host.ShowMessage(kCopierHeaderKept);
      session.CopierHeader = kCopierHeader;
      session.JudgedStamp = data;
      return true;
    }
  }
  return TargetAccepted(session, host, &session.JudgedStamp);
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

// The result written into work (a new file, opened) from the target and
// the payload: false, with the message shown, when it does not give the
// patch's result. Raises as the passes do.
bool WriteResult(const PatchSession& session, PatchHost& host, rtl::File& work) {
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
    HostProgress patching(host, WorkStage::Patching);
    fault = bps::WalkFile(self, session.PayloadAt, layout, &file, session.CopierHeader, &work, session.CopierHeader,
                          &patching);
  }
  if (fault == bps::Fault::None) return true;
  // Only a file patched anyway, or one that changed under the pass, gets here.
  // Put together from texts the program has already.
  std::string text = "The patched file does not match the expected result. ";
  host.ShowMessage(text += kUnchanged);
  return false;
}

}  // namespace

bool RunBpsPreview(PatchSession& session, PatchHost& host) {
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
  if (!Judge(session, host, true)) {
    session.FileSelected = 0;
    return true;
  }
  rtl::SetCurrentDir(session.StartDir);
  host.EnablePatchButton(true);
  host.SetStatus(kStatusSelected, kBlue);
  return true;
}

bool BpsStillAccepted(PatchSession& session, PatchHost& host) {
  {
    HostProgress checking(host, WorkStage::Checking);
    const FileStamp now = StampOfFile(session.FileName, &*session.Check, &checking, session.CopierHeader);
    if (now != session.JudgedStamp && !Judge(session, host, true)) {
      session.FileSelected = 0;
      return false;
    }
  }
  CheckFreeSpace(session, host.BackupChecked());
  return true;
}

void RunBpsApply(PatchSession& session, PatchHost& host) {
  const std::string work = session.FileName + kPartial;
  if (const int code = RemoveStaleTemporary(work)) StopUnchanged(code);
  {
    rtl::PlainFile made;
    if (const int code = made.CreateHeld(work)) {
      if (code != static_cast<int>(rtl::IoCode::AccessDenied)) StopUnchanged(code);
      host.ShowMessage(kNoNewFile);
      return;
    }
  }
  bool done = false;
  {
    rtl::File result;
    try {
      result.Open(work);
      done = WriteResult(session, host, result);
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
    return;
  }
  session.TargetChanged = true;
  host.EnablePatchButton(false);
  host.SetStatus(kStatusDone, kGreen);
  host.ShowMessage("Operation completed!");
}

}  // namespace patch
