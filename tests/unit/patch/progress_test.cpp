// Long work reports its progress to the host: the backup copy, a verified
// copy's check and the apply walk, often enough for a window to stay alive
// (every MiB or so), rising to 100; and a host that throws from a report
// stops the work with nothing of it left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "patch/passes.h"
#include "patch/progress.h"
#include "patch/texts.h"
#include "tests/fixtures/ips/file_guards.h"
#include "tests/fixtures/ips/ips_model.h"
#include "tests/unit/patch/passes_fixture.h"

namespace {

using ipsfix::Bytes;
using ipsfix::ReadFileBytes;
using ipsfix::WriteFileBytes;
using patch::WorkStage;

TEST(ProgressText, StagesAndPercents) {
  EXPECT_EQ(patch::ProgressText(WorkStage::Copying, 0), "     Status: copying 0%...");
  EXPECT_EQ(patch::ProgressText(WorkStage::Checking, 37), "     Status: checking 37%...");
  EXPECT_EQ(patch::ProgressText(WorkStage::Patching, 100), "     Status: patching 100%...");
  EXPECT_EQ(patch::ProgressText(WorkStage::Listing, 50), "");
}

class Progress : public patchtest::Passes {
 protected:
  static constexpr uint32_t kRun = 65535;
  static constexpr int kRuns = 80;  // 5 MiB written by a patch of 640 bytes
  void SetUp() override {
    Passes::SetUp();
    ipsfix::IpsWriter w;
    for (int i = 0; i < kRuns; ++i) w.Run(i * kRun, kRun, static_cast<uint8_t>(i));
    patchBytes = w.Patch();
    Ship(patchBytes);
    original = Bytes(kRuns * kRun, 0x11);
    WriteFileBytes(target, original);
  }
  // The reports of one stage, in order.
  std::vector<int> Of(WorkStage stage) const {
    std::vector<int> percents;
    for (const auto& [s, p] : host.progress)
      if (s == stage) percents.push_back(p);
    return percents;
  }
  Bytes patchBytes, original;
};

// Rising within each stretch of one stage, to 100 for the copy and the check;
// at least one report per MiB of the target (5 MiB here) for each of them.
TEST_F(Progress, EveryLongPieceOfWorkReportsAsItGoes) {
  const Bytes result = ipsfix::ModelApply(patchBytes, original).target;
  session.Check = patch::CheckRecord{patch::StampOfFile(target), {result.size(), 0}};
  Preview();
  const std::vector<int> atSelect = Of(WorkStage::Checking);
  host.progress.clear();
  host.backupTicked = true;
  patch::RunApply(session, host);
  ASSERT_EQ(ReadFileBytes(target), result);
  std::map<WorkStage, std::vector<int>> stages = {{WorkStage::Copying, Of(WorkStage::Copying)},
                                                  {WorkStage::Checking, atSelect},
                                                  {WorkStage::Patching, Of(WorkStage::Patching)}};
  for (const auto& [stage, percents] : stages) {
    SCOPED_TRACE(patch::ProgressText(stage, 0));
    ASSERT_GE(percents.size(), 5u);
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_LE(percents[i - 1], percents[i]);
    EXPECT_LE(percents.back(), 100);
    // The walk's last report comes before its last MiB.
    EXPECT_GE(percents.back(), stage == WorkStage::Patching ? 75 : 100);
    EXPECT_LE(percents.front(), 25);
  }
  // The order of the stages in the apply pass: the check again, the copy,
  // the walk, the check of the result.
  std::vector<WorkStage> order;
  for (const auto& [s, p] : host.progress)
    if (order.empty() || order.back() != s) order.push_back(s);
  EXPECT_EQ(order, (std::vector<WorkStage>{WorkStage::Checking, WorkStage::Copying, WorkStage::Patching,
                                           WorkStage::Checking}));
}

// A window shows each report in its status line, so the pass's own last
// status ("done!") must come after the last report, the check of the result
// included: else the line would be left on "checking 100%...".
TEST_F(Progress, TheDoneStatusComesAfterEveryReport) {
  struct StatusLine : patchtest::ScriptedHost {
    void Progress(WorkStage, int) override { log.push_back("report"); }
  } line;
  session.Check = patch::CheckRecord{patch::StampOfFile(target), {original.size(), 0}};
  line.choices.push_back(target);
  patch::RunPreview(session, line);
  line.log.clear();
  patch::RunApply(session, line);
  const auto done = std::find(line.log.begin(), line.log.end(), "status [     Status: done!] 0,128,0");
  ASSERT_NE(done, line.log.end());
  EXPECT_GE(std::count(line.log.begin(), done, "report"), 10) << "the walk and the check reported before it";
  EXPECT_EQ(std::find(done, line.log.end(), "report"), line.log.end());
}

// A report that throws ends the pass there: during the check and the copy
// the target is untouched and no part backup stays.
TEST_F(Progress, AReportThatThrowsStopsTheWork) {
  Preview();
  host.backupTicked = true;
  host.stopAt = 2;  // inside the 5 MiB copy
  host.log.clear();
  EXPECT_THROW(patch::RunApply(session, host), patchtest::ScriptedHost::Stopped);
  EXPECT_EQ(Files(), (std::vector<std::string>{"fix.exe", "t.bin"})) << "no part backup";
  EXPECT_EQ(ReadFileBytes(target), original);
  EXPECT_FALSE(session.TargetChanged);

  session.Check = patch::CheckRecord{patch::StampOfFile(target), {1, 0}};
  host.progress.clear();
  host.stopAt = 1;
  EXPECT_THROW(Preview(), patchtest::ScriptedHost::Stopped);
  EXPECT_EQ(ReadFileBytes(target), original);
}

}  // namespace
