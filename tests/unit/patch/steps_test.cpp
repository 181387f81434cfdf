// The steps driven one at a time, as a front end that cannot wait for its
// user drives them: each question is a result, the answer goes to the next
// step, and nothing done before the question is done again after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "patch/file_check.h"
#include "patch/steps.h"
#include "patch/undo_journal.h"
#include "runtime/fs.h"
#include "tests/fixtures/ips/file_guards.h"
#include "tests/fixtures/ips/ips_model.h"
#include "tests/unit/patch/passes_fixture.h"

namespace {

using ipsfix::Bytes;
using ipsfix::ReadFileBytes;
using ipsfix::WriteFileBytes;
using patch::Say;
using patch::Verdict;
using patch::WorkStage;

struct Sink : patch::ProgressSink {
  std::vector<WorkStage> stages;  // one entry per report
  void Progress(WorkStage stage, int) override { stages.push_back(stage); }
  size_t Count(WorkStage stage) const {
    size_t n = 0;
    for (WorkStage s : stages) n += s == stage;
    return n;
  }
};

class Steps : public patchtest::Passes {
 protected:
  void SetUp() override {
    Passes::SetUp();
    Ship(kPatch);
    result = ipsfix::ModelApply(kPatch, original).target;
  }
  void Verified() {
    patch::Crc32 a, b;
    a.Update(original.data(), original.size());
    b.Update(result.data(), result.size());
    session.Check = patch::CheckRecord{{original.size(), a.Value()}, {result.size(), b.Value()}};
  }
  patch::StepResult Select(const std::string& file) {
    fileName = file;
    const patch::StepResult chosen = patch::SelectFile(session, true);
    EXPECT_EQ(chosen.verdict, Verdict::GoesOn);
    return patch::JudgeFile(session, sink);
  }

  // Large enough that a check or a copy reports as it goes (every MiB).
  const Bytes original = Bytes(3 << 20, 0x10);
  const Bytes kPatch = ipsfix::IpsWriter().Plain(2, {1, 2, 3}).Run(40, 4, 0xEE).Patch();
  Bytes result;
  Sink sink;
  patch::Answers answers;
};

// A verified copy and another file: the question comes back as a result
// with its numbers; Yes lists the records without judging the file again,
// No leaves it unselected. The next click asks again only where the file
// changed.
TEST_F(Steps, TheVerifiedCopysQuestionIsAResult) {
  Verified();
  Bytes other = original;
  other[100] ^= 1;  // the original's size: the CRC is read to tell
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    WriteFileBytes(target, other);
    sink.stages.clear();
    const patch::StepResult asked = Select(target);
    ASSERT_EQ(asked.verdict, Verdict::Asks);
    EXPECT_EQ(asked.say, Say::NotTheOriginal);
    EXPECT_EQ(patch::TextOf(session, asked.say, asked.parts),
              "This file is not the one this patch was made for (size 3145728, expected 3145728). Patch it anyway?");
    const size_t checks = sink.Count(WorkStage::Checking);
    EXPECT_GE(checks, 3u);
    answers = {};
    answers.Note(asked.say, yes);
    const patch::StepResult listed = patch::ListRecords(session, answers, sink);
    EXPECT_EQ(listed.verdict, yes ? Verdict::Selected : Verdict::Stops);
    EXPECT_EQ(listed.say, Say::Nothing);
    EXPECT_EQ(fileSelected, yes ? 1 : 0);
    EXPECT_EQ(sink.Count(WorkStage::Checking), checks) << "judged once";
    EXPECT_EQ(ReadFileBytes(target), other);
  }
  // "Patch!" on the same file asks nothing more; the file changed since is
  // judged, and asked about, again.
  sink.stages.clear();
  EXPECT_EQ(patch::Recheck(session, sink).verdict, Verdict::GoesOn);
  other[200] ^= 1;
  WriteFileBytes(target, other);
  const patch::StepResult again = patch::Recheck(session, sink);
  EXPECT_EQ(again.verdict, Verdict::Asks);
  answers = {};
  answers.Note(again.say, false);
  EXPECT_EQ(patch::BackUp(session, answers, false, sink).verdict, Verdict::Stops);
  EXPECT_EQ(fileSelected, 0);
  EXPECT_EQ(patch::Recheck(session, sink).say, Say::NotSelected);
  EXPECT_EQ(ReadFileBytes(target), other);
}

// A backup that cannot be made asks after its copy: Yes patches without
// copying again, No leaves the file as it was; a made backup is named in
// the result's text and in the check's answer.
TEST_F(Steps, TheFailedBackupsQuestionComesAfterTheCopyAndOnlyOnce) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    WriteFileBytes(target, original);
    ASSERT_EQ(Select(target).verdict, Verdict::GoesOn);
    ASSERT_EQ(patch::ListRecords(session, answers, sink).verdict, Verdict::Selected);
    ASSERT_EQ(patch::Recheck(session, sink).verdict, Verdict::GoesOn);
    patch::StepResult backup;
    {
      ipsfix::ClosedFolder closed(dir.Path());
      if (!closed.Ok()) GTEST_SKIP() << "this file system cannot close a folder to new files";
      sink.stages.clear();
      backup = patch::BackUp(session, answers, true, sink);
    }
    ASSERT_EQ(backup.verdict, Verdict::Asks);
    EXPECT_EQ(backup.note, Say::BackupFailed);
    EXPECT_EQ(patch::TextOf(session, backup.note, backup.parts),
              "Backup copy of the file t.bin_backup has not been created!");
    EXPECT_EQ(backup.say, Say::WithoutBackup);
    const size_t copied = sink.Count(WorkStage::Copying);
    answers = {};
    answers.Note(backup.say, yes);
    const patch::StepResult done = patch::PatchTarget(session, answers, sink);
    EXPECT_EQ(done.verdict, yes ? Verdict::Patched : Verdict::Stops);
    EXPECT_EQ(done.say, yes ? Say::Completed : Say::Nothing);
    EXPECT_EQ(sink.Count(WorkStage::Copying), copied) << "copied once";
    EXPECT_EQ(ReadFileBytes(target), yes ? result : original);
    EXPECT_EQ(Files(), (std::vector<std::string>{"fix.exe", "t.bin"}));
  }
}

TEST_F(Steps, AMadeBackupIsNamedInTheChecksAnswer) {
  Verified();
  // A program whose patch does not give its promised result.
  session.Check->result.crc ^= 1;
  WriteFileBytes(target, original);
  ASSERT_EQ(Select(target).verdict, Verdict::GoesOn);
  ASSERT_EQ(patch::ListRecords(session, answers, sink).verdict, Verdict::Selected);
  ASSERT_EQ(patch::Recheck(session, sink).verdict, Verdict::GoesOn);
  const patch::StepResult made = patch::BackUp(session, answers, true, sink);
  EXPECT_EQ(made.verdict, Verdict::GoesOn);
  EXPECT_EQ(patch::TextOf(session, made.say, made.parts), "Backup copy of the file: t.bin_backup");
  const patch::StepResult done = patch::PatchTarget(session, answers, sink);
  EXPECT_EQ(done.verdict, Verdict::Patched);
  EXPECT_EQ(done.say, Say::NotTheResult);
  EXPECT_EQ(patch::TextOf(session, done.say, done.parts),
            "The patched file does not match the expected result. The backup copy is t.bin_backup.");
  EXPECT_EQ(ReadFileBytes(target + "_backup"), original);
}

// A backup's copy that a kill cut off goes at the next "Patch!", the box
// ticked or not; one that a live process holds stays, and a ticked box then
// gets no backup (its question instead).
TEST_F(Steps, AStaleBackupCopyGoesAtEveryPatch) {
  const std::string partial = target + "_backup" + patch::kPartial;
  const struct {
    bool ticked, held;
    Verdict verdict;
    std::vector<std::string> files;
  } cases[] = {
      {false, false, Verdict::GoesOn, {"fix.exe", "t.bin"}},
      {true, false, Verdict::GoesOn, {"fix.exe", "t.bin", "t.bin_backup"}},
      {false, true, Verdict::GoesOn, {"fix.exe", "t.bin", "t.bin_backup.partial"}},
      {true, true, Verdict::Asks, {"fix.exe", "t.bin", "t.bin_backup.partial"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ticked ? "ticked" : "unticked") + (c.held ? ", held" : ""));
    std::filesystem::remove(target + "_backup");
    WriteFileBytes(target, original);
    WriteFileBytes(partial, {1, 2, 3});
    rtl::PlainFile holder;
    if (c.held) {
      ASSERT_EQ(holder.OpenHeld(partial), 0);
    }
    ASSERT_EQ(Select(target).verdict, Verdict::GoesOn);
    ASSERT_EQ(patch::ListRecords(session, answers, sink).verdict, Verdict::Selected);
    ASSERT_EQ(patch::Recheck(session, sink).verdict, Verdict::GoesOn);
    EXPECT_EQ(patch::BackUp(session, answers, c.ticked, sink).verdict, c.verdict);
    EXPECT_EQ(Files(), c.files);
    holder.Close();
    std::filesystem::remove(partial);
  }
}

}  // namespace
