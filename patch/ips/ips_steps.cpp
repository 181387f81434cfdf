#include "patch/ips/ips_steps.h"

#include "patch/ips/record_walk.h"

namespace patch::ips {
namespace {

// The walk returns with the terminator's row still in the list.
void DropTerminatorRow(RecordGrid& grid) { grid.SetRowCount(grid.RowCount() - 1); }

// The program's file opened at the first record, then the target: the
// target is opened only once the payload was found.
void OpenBoth(const PatchSession& session, rtl::File& self, rtl::File& target) {
  self.Open(session.ProgramPath, rtl::File::Access::ReadOnly);
  self.Seek(session.PayloadAt + kHeaderSize);
  target.Open(session.FileName);
}

void List(PatchSession& session, ProgressSink& progress) {
  session.RecordGrid.SetRowCount(1);
  rtl::File self, target;
  OpenBoth(session, self, target);
  HostProgress listing(progress, WorkStage::Listing);
  WalkRecords(self, target, session.RecordGrid, WalkMode::Preview, &listing);
  self.Close();
  target.Close();
  DropTerminatorRow(session.RecordGrid);
}

// A first walk over the headers tells how far the records reach and what
// they overwrite. A payload cut short ends here, in the preview's walk,
// which leaves the list and the error that walk does.
uint64_t Measure(PatchSession& session, rtl::File& self, rtl::File& target, Coverage& coverage) {
  session.RecordGrid.SetRowCount(1);
  const uint64_t firstRecord = self.Position();
  uint64_t reach;
  if (MeasureRecords(self, reach, &coverage)) return reach;
  self.Seek(firstRecord);
  return WalkRecords(self, target, session.RecordGrid, WalkMode::Preview);
}

void Write(PatchSession& session, rtl::File& self, rtl::File& target, ProgressSink& progress) {
  session.RecordGrid.SetRowCount(1);
  self.Seek(session.PayloadAt + kHeaderSize);
  HostProgress patching(progress, WorkStage::Patching);
  WalkRecords(self, target, session.RecordGrid, WalkMode::Apply, &patching);
  DropTerminatorRow(session.RecordGrid);
}

}  // namespace

const PatchFormat kFormat = {kMarkerText, kHeaderSize, nullptr,        JudgeTarget, List,
                             Measure,     Write,       MeasureRecords, nullptr};

}  // namespace patch::ips
