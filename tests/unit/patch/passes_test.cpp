#include <gtest/gtest.h>

#include <filesystem>

#include "patch/passes.h"
#include "runtime/fs.h"
#include "runtime/io.h"
#include "tests/fixtures/ips/file_guards.h"
#include "tests/fixtures/ips/ips_writer.h"
#include "tests/fixtures/ips/test_files.h"
#include "tests/unit/patch/passes_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using ipsfix::ApplyModel;
using ipsfix::Bytes;
using ipsfix::IpsWriter;
using ipsfix::CodeOf;
using ipsfix::ReadFileBytes;
using ipsfix::WriteFileBytes;
using Log = std::vector<std::string>;
using patchtest::Passes;

const std::string kChoose = "choose [Any file (*.*)|*.*][ Please open the file...]";
const std::string kSelected = "status [     Status: file selected!] 0,0,255";
const std::string kDone = "status [     Status: done!] 0,128,0";

// Records that touch every kind of case: a plain record past the target's
// end, an overlapping later record, runs of n and of 0, a run at offset 0.
IpsWriter SampleRecords() {
  IpsWriter w;
  w.Plain(2, {1, 2, 3, 4}).Plain(40, {7, 7}).Plain(3, {9}).Run(0, 2, 0xAA).Run(10, 0, 0x55).Run(20, 5, 0x33);
  return w;
}

Bytes SampleApplied(Bytes target) {
  ApplyModel(target, 2, {1, 2, 3, 4});
  ApplyModel(target, 40, {7, 7});
  ApplyModel(target, 3, {9});
  ApplyModel(target, 0, Bytes(2, 0xAA));
  ApplyModel(target, 20, Bytes(5, 0x33));
  return target;
}

TEST_F(Passes, PreviewFillsTheListAndWritesNothing) {
  Ship(SampleRecords().Patch());
  const Bytes original(30, 0x10);  // shorter than the record at 40
  WriteFileBytes(target, original);
  Preview();
  EXPECT_EQ(host.log, (Log{kChoose + "[]", "enable", kSelected}));
  EXPECT_EQ(fileSelected, 1);
  EXPECT_EQ(fileName, target);
  ASSERT_EQ(grid.RowCount(), 6);
  const std::vector<std::vector<std::string>> rows = {
      {"1", "2", "5", "Execute"},  {"2", "28", "29", "Execute"}, {"3", "3", "3", "Execute"},
      {"4", "0", "-1", "Execute"}, {"5", "A", "9", "Execute"},   {"6", "14", "13", "Execute"},
  };
  for (int r = 0; r < 6; ++r) EXPECT_EQ(Row(r), rows[r]) << "row " << r;
  EXPECT_EQ(ReadFileBytes(target), original) << "the preview leaves the target as it was";
  EXPECT_EQ(ReadFileBytes(program + "_backup"), ReadFileBytes(program));
}

TEST_F(Passes, ApplyWritesEveryRecordInOrder) {
  Ship(SampleRecords().Patch());
  const Bytes original(30, 0x10);
  WriteFileBytes(target, original);
  Preview();
  host.log.clear();
  patch::RunApply(session, host);
  EXPECT_EQ(host.log, (Log{"disable", kDone, "message Operation completed!"}));
  EXPECT_EQ(ReadFileBytes(target), SampleApplied(original));
  EXPECT_EQ(grid.RowCount(), 6);
  EXPECT_FALSE(SelfCopyExists());
  EXPECT_EQ(fileSelected, 1);
  EXPECT_FALSE(rtl::FileExists(target + "_backup"));
}

// The dialog may leave the current directory in the target's folder. The
// preview always goes back to the start directory; the apply pass only does
// so to make the backup.
TEST_F(Passes, CurrentDirectoryGoesBackToTheStartDirectory) {
  Ship(SampleRecords().Patch());
  WriteFileBytes(target, Bytes(30, 0));
  const std::string elsewhere = dir.File("elsewhere");
  std::filesystem::create_directory(elsewhere);
  const struct {
    const char* pass;
    bool backup;
    bool back;  // in the start directory afterwards
  } steps[] = {{"preview", false, true}, {"apply", false, false}, {"preview", false, true},
               {"apply with backup", true, true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.pass);
    ASSERT_TRUE(rtl::SetCurrentDir(elsewhere));
    host.backupTicked = step.backup;
    if (step.pass[0] == 'p')
      Preview();
    else
      patch::RunApply(session, host);
    EXPECT_TRUE(std::filesystem::equivalent(rtl::GetCurrentDir(4096), step.back ? startDir : elsewhere));
  }
}

TEST_F(Passes, EmptyPayloadLeavesOneRow) {
  Ship(IpsWriter().Patch());
  WriteFileBytes(target, {1});
  grid.SetCell(2, 0, "stale");
  Preview();
  EXPECT_EQ(grid.RowCount(), 1);
  EXPECT_EQ(Row(0), (std::vector<std::string>{"1", "454F46", "stale", ""}));
}

TEST_F(Passes, TopOffsetGrowsTheTargetWithZeros) {
  Ship(IpsWriter().Plain(0xFFFFFF, 65535, 0x5A).Patch());
  WriteFileBytes(target, {1, 2});
  Preview();
  EXPECT_EQ(Row(0), (std::vector<std::string>{"1", "FFFFFF", "100FFFD", "Execute"}));
  EXPECT_EQ(rtl::FileSizeOf(target), 2);
  patch::RunApply(session, host);
  Bytes expected = {1, 2};
  ApplyModel(expected, 0xFFFFFF, Bytes(65535, 0x5A));
  EXPECT_EQ(ReadFileBytes(target), expected);
}

TEST_F(Passes, CancelledDialog) {
  Ship(SampleRecords().Patch());
  WriteFileBytes(target, {1});
  Preview();
  grid.SetCell(1, 0, "kept");
  host.log.clear();
  host.choices.push_back(std::nullopt);
  patch::RunPreview(session, host);
  EXPECT_EQ(host.log, (Log{kChoose + "[" + target + "]", "message Please open the file!"}));
  EXPECT_EQ(fileSelected, 0);
  EXPECT_EQ(grid.RowCount(), 6);
  std::string text;
  grid.GetCell(1, 0, text);
  EXPECT_EQ(text, "kept");
  host.log.clear();
  patch::RunApply(session, host);
  EXPECT_EQ(host.log, (Log{"message Please open the file..."}));
  EXPECT_EQ(ReadFileBytes(target), (Bytes{1}));
}

TEST_F(Passes, ApplyBeforeAnyPreview) {
  Ship(SampleRecords().Patch());
  WriteFileBytes(target, {1});
  patch::RunApply(session, host);
  EXPECT_EQ(host.log, (Log{"message Please open the file..."}));
  EXPECT_EQ(ReadFileBytes(target), (Bytes{1}));
}

TEST_F(Passes, BackupIsTheUnpatchedTargetAndReplacesAnOldOne) {
  Ship(SampleRecords().Patch());
  const Bytes original(30, 0x10);
  WriteFileBytes(target, original);
  WriteFileBytes(target + "_backup", {0xEE, 0xEE});
  Preview();
  host.log.clear();
  host.backupTicked = true;
  patch::RunApply(session, host);
  EXPECT_EQ(host.log, (Log{"message Backup copy of the file: t.bin_backup", "disable", kDone,
                           "message Operation completed!"}));
  EXPECT_EQ(ReadFileBytes(target + "_backup"), original);
  EXPECT_EQ(ReadFileBytes(target), SampleApplied(original));
}

TEST_F(Passes, FailedBackupIsReportedAndPatchingGoesOn) {
  Ship(SampleRecords().Patch());
  const Bytes original(30, 0x10);
  WriteFileBytes(target, original);
  std::filesystem::create_directory(target + "_backup");  // no file can be copied there
  Preview();
  host.log.clear();
  host.backupTicked = true;
  patch::RunApply(session, host);
  EXPECT_EQ(host.log, (Log{"message Backup copy of the file t.bin_backup has not been created!",
                           "disable", kDone, "message Operation completed!"}));
  EXPECT_EQ(ReadFileBytes(target), SampleApplied(original));
}

// The program file is gone, so no self-copy can be made: the message, and the
// pass goes on with whatever lies at the self-copy's path.
TEST_F(Passes, SelfCopyFailureMessage) {
  Ship(SampleRecords().Patch());
  WriteFileBytes(target, {1});
  Preview();
  std::filesystem::rename(program, dir.File("moved.exe"));
  host.log.clear();
  Preview();
  EXPECT_EQ(host.log, (Log{kChoose + "[" + target + "]",
                           "message Backup copy of the file fix.exe_backup as not been created!",
                           "enable", kSelected}));
  std::filesystem::remove(program + "_backup");
  host.log.clear();
  EXPECT_EQ(CodeOf([&] { Preview(); }), 2);
  EXPECT_EQ(host.log.back(), "message Backup copy of the file fix.exe_backup as not been created!");
}

TEST_F(Passes, SelfCopyThatCannotBeDeletedIsReported) {
  Ship(SampleRecords().Patch());
  WriteFileBytes(target, Bytes(30, 0));
  Preview();
  host.log.clear();
#ifdef _WIN32
  // Held open by someone who shares reading and writing but not deletion.
  HANDLE held = CreateFileA((program + "_backup").c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  patch::RunApply(session, host);
  CloseHandle(held);
#else
  // An immutable folder keeps its entries; the files in it stay writable.
  ipsfix::ReadOnlyFile guard(dir.Path());
  if (!guard.Ok()) GTEST_SKIP() << "this file system cannot make the folder immutable";
  patch::RunApply(session, host);
#endif
  EXPECT_EQ(host.log, (Log{"message Backup copy of the file fix.exe_backup has not been created!",
                           "disable", kDone, "message Operation completed!"}));
  EXPECT_EQ(ReadFileBytes(target), SampleApplied(Bytes(30, 0)));
}

TEST_F(Passes, NoMarkerIsEndOfFile) {
  WriteFileBytes(program, ipsfix::ProgramImage(3000));
  WriteFileBytes(target, {1});
  EXPECT_EQ(CodeOf([&] { Preview(); }), 100);
  EXPECT_EQ(fileSelected, 1);
  EXPECT_EQ(host.log, (Log{kChoose + "[]"}));
}

// A payload cut short anywhere ends the pass with "End of file"; the apply
// pass has written the records before the cut.
TEST_F(Passes, PayloadCutShortIsEndOfFile) {
  const Bytes whole = IpsWriter().Plain(1, {5, 6}).Run(8, 3, 0x77).Plain(4, {9, 9, 9}).Patch();
  // Every cut inside the records and the terminator (header and first record kept).
  for (size_t keep = 5 + 7; keep < whole.size(); ++keep) {
    SCOPED_TRACE(keep);
    Ship(Bytes(whole.begin(), whole.begin() + static_cast<long>(keep)));
    WriteFileBytes(target, Bytes(4, 0));
    host.log.clear();
    EXPECT_EQ(CodeOf([&] { Preview(); }), 100);
    EXPECT_EQ(ReadFileBytes(target), Bytes(4, 0));
    EXPECT_EQ(CodeOf([&] { patch::RunApply(session, host); }), 100);
    const Bytes got = ReadFileBytes(target);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[1], 5) << "the first record is in the target";
    EXPECT_TRUE(SelfCopyExists());
    EXPECT_EQ(host.log.size(), 1u) << "no status, no button, no message";
  }
}

TEST_F(Passes, MissingTargetIsFileNotFound) {
  Ship(SampleRecords().Patch());
  EXPECT_EQ(CodeOf([&] { Preview(); }), 2);
  EXPECT_FALSE(rtl::FileExists(target));
}

TEST_F(Passes, ReadOnlyTargetFailsAlreadyInThePreview) {
  Ship(SampleRecords().Patch());
  WriteFileBytes(target, {1, 2, 3});
  ipsfix::ReadOnlyFile guard(target);
  if (!guard.Ok()) GTEST_SKIP() << "this file system cannot make the target read-only";
  EXPECT_EQ(CodeOf([&] { Preview(); }), 5);
  EXPECT_EQ(host.log, (Log{kChoose + "[]"}));
  EXPECT_EQ(ReadFileBytes(target), (Bytes{1, 2, 3}));
}

TEST_F(Passes, WriteThatCannotCompleteIsDiskFull) {
  const std::string device = ipsfix::FullDevice();
  if (device.empty()) GTEST_SKIP() << "no full device here";
  Ship(SampleRecords().Patch());
  host.choices.push_back(device);
  patch::RunPreview(session, host);
  host.log.clear();
  EXPECT_EQ(CodeOf([&] { patch::RunApply(session, host); }), 101);
  EXPECT_TRUE(host.log.empty());
  EXPECT_TRUE(SelfCopyExists());
}

#ifdef _WIN32
TEST_F(Passes, TargetHeldOpenWithoutSharingIsError32) {
  Ship(SampleRecords().Patch());
  WriteFileBytes(target, {1});
  HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const int code = CodeOf([&] { Preview(); });
  CloseHandle(held);
  EXPECT_EQ(code, 32);
}
#endif

}  // namespace
