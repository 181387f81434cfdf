#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "patch/passes.h"
#include "runtime/fs.h"
#include "runtime/io.h"
#include "tests/fixtures/ips/file_guards.h"
#include "tests/fixtures/ips/ips_model.h"
#include "tests/fixtures/ips/ips_writer.h"
#include "tests/fixtures/ips/test_files.h"
#include "tests/unit/patch/passes_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using ipsfix::Bytes;
using ipsfix::CodeOf;
using ipsfix::IpsWriter;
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

Bytes SampleApplied(const Bytes& target) { return ipsfix::ModelApply(SampleRecords().Patch(), target).target; }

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
  } steps[] = {
      {"preview", false, true}, {"apply", false, false}, {"preview", false, true}, {"apply with backup", true, true}};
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
  EXPECT_EQ(ReadFileBytes(target), ipsfix::ModelApply(IpsWriter().Plain(0xFFFFFF, 65535, 0x5A).Patch(), {1, 2}).target);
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
  EXPECT_EQ(host.log,
            (Log{"message Backup copy of the file: t.bin_backup", "disable", kDone, "message Operation completed!"}));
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
  EXPECT_EQ(host.log, (Log{"message Backup copy of the file t.bin_backup has not been created!", "disable", kDone,
                           "message Operation completed!"}));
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
  EXPECT_EQ(host.log,
            (Log{kChoose + "[" + target + "]", "message Backup copy of the file fix.exe_backup as not been created!",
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
  HANDLE held = CreateFileA((program + "_backup").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  patch::RunApply(session, host);
  CloseHandle(held);
#else
  // An immutable folder keeps its entries; the files in it stay writable.
  ipsfix::ReadOnlyFile guard(dir.Path());
  if (!guard.Ok()) GTEST_SKIP() << "this file system cannot make the folder immutable";
  patch::RunApply(session, host);
#endif
  EXPECT_EQ(host.log, (Log{"message Backup copy of the file fix.exe_backup has not been created!", "disable", kDone,
                           "message Operation completed!"}));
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

// Shapes that once came out wrong behind the write cache: records that start
// on a block edge that an earlier record wrote or grew, the backup beside
// them. Each target must equal the model's, and the backup the original.
TEST_F(Passes, RecordsMeetingOnBlockEdgesMatchTheModel) {
  constexpr uint32_t kB = rtl::File::kBlockSize;
  const struct {
    const char* name;
    size_t size;
    IpsWriter records;
  } cases[] = {
      {"run at 0, then 3 bytes at 0", 1000, IpsWriter().Run(0, 100, 0xAA).Plain(0, 3, 0x11)},
      {"100 bytes at 0, then a run of 0 at 0", 1000, IpsWriter().Plain(0, 100, 0x22).Run(0, 0, 0x33)},
      {"32 bytes at edge-16, then 4 at the edge", kB + 100, IpsWriter().Plain(kB - 16, 32, 0x44).Plain(kB, 4, 0x55)},
      {"growth by 100 at the end, then shorter", kB, IpsWriter().Plain(kB, 100, 0x66).Plain(kB, 10, 0x77)},
      {"edge, edge again, then before it", 3 * kB, IpsWriter().Plain(kB, 5000, 1).Plain(kB, 7, 2).Plain(kB - 3, 6, 3)},
      {"runs across two edges, cut by plain bytes", 3 * kB, IpsWriter().Run(kB - 1, 65535, 4).Plain(2 * kB - 1, 2, 5)},
      {"a run of 0 past the end grows nothing", 50, IpsWriter().Run(100, 0, 6).Plain(10, 1, 7)},
      {"growth with a gap, then into the gap", kB / 2, IpsWriter().Plain(2 * kB + 1, 3, 8).Plain(kB + 1, 2, 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes original(c.size);
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 31 + 7);
    const Bytes patch = c.records.Patch();
    Ship(patch);
    WriteFileBytes(target, original);
    Preview();
    host.backupTicked = true;
    patch::RunApply(session, host);
    EXPECT_EQ(host.log.back(), "message Operation completed!");
    EXPECT_EQ(ReadFileBytes(target), ipsfix::ModelApply(patch, original).target);
    EXPECT_EQ(ReadFileBytes(target + "_backup"), original);
  }
}

// Random patches against the model: offsets clustered on and next to block
// edges and past the target's end, plain records and runs (of 0, too) that
// overlap each other. PATCHER_SEED replays one patch.
TEST_F(Passes, RandomPatchesMatchTheModel) {
  constexpr uint32_t kB = rtl::File::kBlockSize;
  for (const uint32_t seed : ipsfix::Seeds(1, 150)) {
    SCOPED_TRACE("PATCHER_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](uint32_t n) { return n ? static_cast<uint32_t>(random() % n) : 0u; };
    const uint32_t sizes[] = {0, 1, kB - 1, kB, kB + 1, 2 * kB + 3, pick(3 * kB)};
    Bytes original(sizes[pick(7)]);
    for (auto& b : original) b = static_cast<uint8_t>(random());
    auto offset = [&] {
      const int edges[] = {0, 1, -1, 3, -3};
      switch (pick(3)) {
        case 0: return static_cast<uint32_t>(std::max(0, static_cast<int>(pick(4) * kB) + edges[pick(5)]));
        case 1: return pick(static_cast<uint32_t>(original.size()) + 1);
        default: return static_cast<uint32_t>(original.size()) + pick(kB);
      }
    };
    IpsWriter w;
    for (uint32_t n = 1 + pick(12); n > 0; --n) {
      const uint32_t count = pick(4) ? pick(10) : pick(kB + 9);
      if (pick(3) == 0)
        w.Run(offset(), count, static_cast<uint8_t>(random()));
      else
        w.Plain(offset(), std::max(count, 1u), static_cast<uint8_t>(random()));
    }
    const Bytes patch = w.Patch();
    Ship(patch);
    WriteFileBytes(target, original);
    Preview();
    patch::RunApply(session, host);
    ASSERT_EQ(ReadFileBytes(target), ipsfix::ModelApply(patch, original).target);
  }
}

// A disk that fills up during the pass: the target holds the records before
// the failing one, at most part of that one, and nothing of the ones after.
TEST_F(Passes, DiskFullLeavesTheRecordsBeforeTheFailingOne) {
  const std::string folder = dir.File("small");
  std::filesystem::create_directory(folder);
  ipsfix::SmallDisk disk(folder, 160 * 1024);
  if (!disk.Ok()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  target = (std::filesystem::path(folder) / "t.bin").string();
  const Bytes original(100000, 0x10);
  struct Record {
    uint32_t offset;
    size_t size;
    uint8_t value;
  };
  // In place, growth that fits, in place behind it, growth that cannot fit,
  // then records below and inside what the failing one would write.
  const std::vector<Record> records = {{5000, 300, 1},     {90000, 20000, 2}, {200, 50, 3},
                                       {150000, 65535, 4}, {100, 10, 5},      {151000, 9, 6}};
  const size_t failing = 3;
  auto patchOf = [&](size_t n) {
    IpsWriter w;
    for (size_t i = 0; i < n; ++i) w.Plain(records[i].offset, records[i].size, records[i].value);
    return w.Patch();
  };
  Ship(patchOf(records.size()));
  WriteFileBytes(target, original);
  Preview();
  host.log.clear();
  EXPECT_EQ(CodeOf([&] { patch::RunApply(session, host); }), 101);
  EXPECT_TRUE(host.log.empty());
  const Bytes before = ipsfix::ModelApply(patchOf(failing), original).target;
  const Bytes with = ipsfix::ModelApply(patchOf(failing + 1), original).target;
  const Bytes got = ReadFileBytes(target);
  ASSERT_GE(got.size(), before.size());
  ASSERT_LT(got.size(), with.size()) << "the failing record cannot have gone out whole";
  const size_t from = records[failing].offset;
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], i < std::min(from, before.size()) ? before[i] : with[i]) << "byte " << i;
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
