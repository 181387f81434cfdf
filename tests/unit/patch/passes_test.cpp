#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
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
  EXPECT_EQ(Files(), (Log{"fix.exe", "t.bin"})) << "no copy of the program beside it";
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
  EXPECT_EQ(fileSelected, 1);
  EXPECT_EQ(Files(), (Log{"fix.exe", "t.bin"}));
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

// Each run with the box ticked makes a backup under a name nothing has yet:
// the first backup, the only copy of the unpatched file, is never replaced,
// nor is anything else that has one of the names.
TEST_F(Passes, BackupsAreNeverReplaced) {
  const Bytes patch = IpsWriter().Plain(0, {0x01}).Run(29, 3, 0x02).Patch();
  Ship(patch);
  const Bytes original(30, 0x10);
  const Bytes once = ipsfix::ModelApply(patch, original).target;
  WriteFileBytes(target, original);
  WriteFileBytes(target + "_backup2", {0xEE});             // planted
  std::filesystem::create_directory(target + "_backup3");  // a folder has the name too
  const struct {
    const char* backup;
    Bytes content;
  } runs[] = {{"t.bin_backup", original}, {"t.bin_backup4", once}, {"t.bin_backup5", once}};
  host.backupTicked = true;
  for (const auto& run : runs) {
    SCOPED_TRACE(run.backup);
    Preview();
    host.log.clear();
    patch::RunApply(session, host);
    EXPECT_EQ(host.log, (Log{"message Backup copy of the file: " + std::string(run.backup), "disable", kDone,
                             "message Operation completed!"}));
    EXPECT_EQ(ReadFileBytes(dir.File(run.backup)), run.content);
  }
  EXPECT_EQ(ReadFileBytes(target + "_backup"), original);
  EXPECT_EQ(ReadFileBytes(target + "_backup2"), (Bytes{0xEE}));
  EXPECT_TRUE(std::filesystem::is_directory(target + "_backup3"));
}

// A backup that cannot be made asks first: No leaves the target, the list,
// the status and an enabled "Patch!" as they were, so the user can make room
// and click again; Yes patches without one.
TEST_F(Passes, FailedBackupAsksBeforePatching) {
  Ship(SampleRecords().Patch());
  const Bytes original(30, 0x10);
  WriteFileBytes(target, original);
  Preview();
  const int rows = grid.RowCount();
  ipsfix::ClosedFolder closed(dir.Path());  // the target stays writable
  if (!closed.Ok()) GTEST_SKIP() << "this file system cannot close a folder to new files";
  const std::string failed = "message Backup copy of the file t.bin_backup has not been created!";
  const std::string question = "ask Patch the file without a backup copy?";
  host.backupTicked = true;
  host.log.clear();
  host.answers = {false};
  patch::RunApply(session, host);
  EXPECT_EQ(host.log, (Log{failed, question + " -> no"}));
  EXPECT_EQ(ReadFileBytes(target), original);
  EXPECT_EQ(fileSelected, 1);
  EXPECT_EQ(grid.RowCount(), rows);
  EXPECT_FALSE(session.TargetChanged);
  EXPECT_EQ(Files(), (Log{"fix.exe", "t.bin"})) << "no half backup";

  host.log.clear();
  host.answers = {true};
  patch::RunApply(session, host);
  EXPECT_EQ(host.log, (Log{failed, question + " -> yes", "disable", kDone, "message Operation completed!"}));
  EXPECT_EQ(ReadFileBytes(target), SampleApplied(original));
  EXPECT_EQ(Files(), (Log{"fix.exe", "t.bin"}));
}

// The payload comes from the program's own file, opened for reading only:
// a read-only program, one in a folder nobody may write, and a file planted
// where a copy of the program used to be made all leave the patch as it is.
TEST_F(Passes, ThePayloadIsReadFromTheProgramItself) {
  const Bytes patch = SampleRecords().Patch();
  const Bytes planted = ipsfix::ProgramWithPatch(IpsWriter().Plain(0, 30, 0x66).Patch());
  for (const char* how : {"planted copy", "read-only program", "closed folder"}) {
    SCOPED_TRACE(how);
    Ship(patch);
    WriteFileBytes(target, Bytes(30, 0));
    WriteFileBytes(program + "_backup", planted);
    std::optional<ipsfix::ReadOnlyFile> readOnly;
    std::optional<ipsfix::ClosedFolder> closed;
    if (how[0] == 'r' && !readOnly.emplace(program).Ok()) GTEST_SKIP() << "cannot make the program read-only";
    if (how[0] == 'c' && !closed.emplace(dir.Path()).Ok()) GTEST_SKIP() << "cannot close a folder to new files";
    host.log.clear();
    Preview();
    patch::RunApply(session, host);
    EXPECT_EQ(host.log, (Log{kChoose + "[" + (how[0] == 'p' ? "" : target) + "]", "enable", kSelected, "disable", kDone,
                             "message Operation completed!"}));
    EXPECT_EQ(ReadFileBytes(target), SampleApplied(Bytes(30, 0)));
    EXPECT_EQ(ReadFileBytes(program + "_backup"), planted) << "nothing read, replaced or deleted there";
    EXPECT_EQ(ReadFileBytes(program), ipsfix::ProgramWithPatch(patch));
  }
}

// The program's own file as the target, under any name, stops the preview
// as a cancelled dialog does, before anything is opened for writing.
TEST_F(Passes, TheProgramItselfIsRefused) {
  Ship(SampleRecords().Patch());
  const Bytes image = ReadFileBytes(program);
  std::error_code linked;
  std::filesystem::create_hard_link(program, dir.File("link.exe"), linked);
  std::filesystem::create_directory(dir.File("sub"));
  const std::string names[] = {program, dir.File("sub") + "/../fix.exe", dir.File("link.exe")};
  for (const std::string& name : names) {
    if (name == dir.File("link.exe") && linked) continue;  // no hard links here
    SCOPED_TRACE(name);
    host.log.clear();
    host.choices.push_back(name);
    patch::RunPreview(session, host);
    EXPECT_EQ(host.log.back(), "message This file is the patch program itself.");
    EXPECT_EQ(host.log.size(), 2u);
    EXPECT_EQ(fileSelected, 0);
    host.log.clear();
    patch::RunApply(session, host);
    EXPECT_EQ(host.log, (Log{"message Please open the file..."}));
    EXPECT_EQ(ReadFileBytes(program), image);
  }
}

TEST_F(Passes, NoMarkerIsEndOfFile) {
  WriteFileBytes(program, ipsfix::ProgramImage(3000));
  WriteFileBytes(target, {1});
  EXPECT_EQ(CodeOf([&] { Preview(); }), 100);
  EXPECT_EQ(fileSelected, 1);
  EXPECT_EQ(host.log, (Log{kChoose + "[]"}));
}

// A payload cut short anywhere ends the pass with "End of file". The apply
// pass finds the cut while it measures the records, before it writes, and
// leaves the list as the preview does: the rows up to the one cut short.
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
    std::vector<std::vector<std::string>> listed;
    for (int row = 0; row < grid.RowCount(); ++row) listed.push_back(Row(row));
    EXPECT_EQ(CodeOf([&] { patch::RunApply(session, host); }), 100);
    EXPECT_EQ(ReadFileBytes(target), Bytes(4, 0));
    ASSERT_EQ(grid.RowCount(), static_cast<int>(listed.size()));
    for (int row = 0; row < grid.RowCount(); ++row) EXPECT_EQ(Row(row), listed[static_cast<size_t>(row)]);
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
    std::filesystem::remove(target + "_backup");  // the last case's: it would not be replaced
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

// A disk without room for the patched file: the target is grown to its
// final size before its first byte changes, so when the room is not there
// the pass ends with "Disk full" and the target exactly as it was. Growth
// that fits, on the same nearly full disk, goes through.
TEST_F(Passes, DiskFullOnGrowthLeavesTheTargetAsItWas) {
  const std::string folder = dir.File("small");
  std::filesystem::create_directory(folder);
  ipsfix::SmallDisk disk(folder, 160 * 1024);
  if (!disk.Ok()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  target = (std::filesystem::path(folder) / "t.bin").string();
  const Bytes original(100000, 0x10);
  const struct {
    const char* name;
    IpsWriter records;
    bool fits;
  } cases[] = {
      {"in place, then growth past the room", IpsWriter().Plain(5000, 300, 1).Plain(150000, 65535, 4).Plain(100, 10, 5),
       false},
      {"a run past the room", IpsWriter().Plain(200, 50, 3).Run(120000, 60000, 6), false},
      {"growth that fits", IpsWriter().Plain(5000, 300, 1).Plain(90000, 20000, 2).Run(110000, 9000, 7), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes patch = c.records.Patch();
    Ship(patch);
    WriteFileBytes(target, original);
    Preview();
    host.log.clear();
    const int code = CodeOf([&] { patch::RunApply(session, host); });
    if (c.fits) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(ReadFileBytes(target), ipsfix::ModelApply(patch, original).target);
    } else {
      EXPECT_EQ(code, 101);
      EXPECT_TRUE(host.log.empty());
      ASSERT_EQ(ReadFileBytes(target), original) << "size and content as before";
    }
  }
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
