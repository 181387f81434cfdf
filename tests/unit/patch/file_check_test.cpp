// A verified copy: the passes compare the target with the check record
// before the preview and after the apply pass; the record's bytes and the
// CRC-32 they hold.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "patch/file_check.h"
#include "tests/fixtures/bps/bps_model.h"
#include "tests/fixtures/ips/file_guards.h"
#include "tests/fixtures/ips/ips_model.h"
#include "tests/unit/patch/passes_fixture.h"

namespace {

using ipsfix::Bytes;
using ipsfix::ReadFileBytes;
using ipsfix::WriteFileBytes;
using Log = std::vector<std::string>;

const std::string kChoose = "choose [Any file (*.*)|*.*][ Please open the file...]";
const std::string kSelected = "status [     Status: file selected!] 0,0,255";
const std::string kDone = "status [     Status: done!] 0,128,0";

patch::FileStamp StampOf(const Bytes& bytes) {
  patch::Crc32 crc;
  crc.Update(bytes.data(), bytes.size());
  return {bytes.size(), crc.Value()};
}

class Checked : public patchtest::Passes {
 protected:
  void SetUp() override {
    Passes::SetUp();
    Ship(kPatch);
    result = ipsfix::ModelApply(kPatch, original).target;
    session.Check = patch::CheckRecord{StampOf(original), StampOf(result)};
  }
  // The preview was stopped as a cancelled dialog stops it: nothing changed.
  void ExpectStoppedAsCancelled(const Bytes& targetBytes) {
    EXPECT_EQ(fileSelected, 0);
    EXPECT_EQ(grid.RowCount(), 7) << "the record list as it was";
    EXPECT_EQ(Files(), (std::vector<std::string>{"fix.exe", "t.bin"}));
    EXPECT_EQ(ReadFileBytes(target), targetBytes);
    host.log.clear();
    patch::RunApply(session, host);
    EXPECT_EQ(host.log, (Log{"message Please open the file..."}));
    EXPECT_EQ(ReadFileBytes(target), targetBytes);
  }

  const Bytes kPatch = ipsfix::IpsWriter().Plain(2, {1, 2, 3}).Run(40, 4, 0xEE).Patch();
  const Bytes original = Bytes(36, 0x10);
  Bytes result;
};

TEST_F(Checked, TheOriginalIsPatchedAndConfirmed) {
  WriteFileBytes(target, original);
  Preview();
  EXPECT_EQ(host.log, (Log{kChoose + "[]", "enable", kSelected}));
  host.log.clear();
  patch::RunApply(session, host);
  EXPECT_EQ(host.log, (Log{"disable", kDone, "message Operation completed!"}));
  EXPECT_EQ(ReadFileBytes(target), result);
}

TEST_F(Checked, TheResultIsNotPatchedAgain) {
  WriteFileBytes(target, result);
  grid.SetRowCount(7);
  Preview();
  EXPECT_EQ(host.log, (Log{kChoose + "[]", "message This file is already patched."}));
  ExpectStoppedAsCancelled(result);
}

TEST_F(Checked, AnotherFileIsPatchedOnlyWhenTheUserSaysSo) {
  const Bytes other = {'o', 't', 'h', 'e', 'r'};
  const std::string question =
      "ask This file is not the one this patch was made for (size 5, expected 36). Patch it anyway?";
  const Bytes sameSize(36, 0x11);  // the size alone does not pass
  const std::string sameSizeQuestion =
      "ask This file is not the one this patch was made for (size 36, expected 36). Patch it anyway?";

  WriteFileBytes(target, sameSize);
  grid.SetRowCount(7);
  host.answers = {false};
  Preview();
  EXPECT_EQ(host.log, (Log{kChoose + "[]", sameSizeQuestion + " -> no"}));
  ExpectStoppedAsCancelled(sameSize);

  WriteFileBytes(target, other);
  host.log.clear();
  host.answers = {true};
  Preview();
  EXPECT_EQ(host.log, (Log{kChoose + "[" + target + "]", question + " -> yes", "enable", kSelected}));
  EXPECT_EQ(fileSelected, 1);
  host.log.clear();
  patch::RunApply(session, host);
  EXPECT_EQ(host.log, (Log{"disable", kDone,
                           "message The patched file does not match the expected result. No backup copy was made."}));
  EXPECT_EQ(ReadFileBytes(target), ipsfix::ModelApply(kPatch, other).target) << "patched as asked";
}

// A result other than the expected one (from a file the user chose to patch
// anyway) is reported with the backup's name.
TEST_F(Checked, AResultThatDiffersIsReportedWithTheBackup) {
  const std::string mismatch = "message The patched file does not match the expected result. ";
  const std::string failed = "message Backup copy of the file t.bin_backup has not been created!";
  const struct {
    const char* name;
    bool ticked;
    bool backupFails;
    Log log;
    // clang-format off
  } cases[] = {
      {"no backup", false, false, {"disable", kDone, mismatch + "No backup copy was made."}},
      {"backup", true, false,
       {"message Backup copy of the file: t.bin_backup", "disable", kDone,
        mismatch + "The backup copy is t.bin_backup."}},
      {"failed backup", true, true,
       {failed, "ask Patch the file without a backup copy? -> yes", "disable", kDone,
        mismatch + "No backup copy was made."}},
  };
  // clang-format on
  Bytes changed = original;
  changed[30] = 0x99;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(target + "_backup");
    WriteFileBytes(target, changed);
    host.answers = {true};
    Preview();
    std::optional<ipsfix::ClosedFolder> closed;
    if (c.backupFails && !closed.emplace(dir.Path()).Ok()) {
      std::printf("skipped: this file system cannot close a folder to new files\n");
      continue;
    }
    host.log.clear();
    host.answers = {true};
    host.backupTicked = c.ticked;
    patch::RunApply(session, host);
    EXPECT_EQ(host.log, c.log);
    EXPECT_EQ(ReadFileBytes(target), ipsfix::ModelApply(kPatch, changed).target);
  }
}

// "Patch!" judges the file as it is then: what the preview judged goes on
// without a word (another file of the size the preview saw counts as the
// same, as the size decides before any byte is read); a file replaced or
// changed since gets the preview's decision anew, and one it refuses is no
// longer selected. The target is written only where the pass goes on.
TEST_F(Checked, PatchJudgesTheFileAgainWhereItChanged) {
  Bytes sameSize(36, 0x11);
  const Bytes other = {'o', 't', 'h', 'e', 'r'}, otherToo = {'O', 'T', 'H', 'E', 'R'};
  const std::string ask = "ask This file is not the one this patch was made for (size ";
  const std::string askSame = ask + "36, expected 36). Patch it anyway?";
  const std::string done[] = {"disable", kDone};
  const std::string mismatch = "message The patched file does not match the expected result. No backup copy was made.";
  const struct {
    const char* name;
    Bytes atSelect, atPatch;
    std::deque<bool> answers;  // at "Select file", then at "Patch!"
    Log log;                   // of "Patch!"
    bool patched;
  } cases[] = {
      {"the original, unchanged", original, original, {}, {done[0], done[1], "message Operation completed!"}, true},
      {"the original, changed", original, sameSize, {false}, {askSame + " -> no"}, false},
      {"the original, changed, patched anyway",
       original,
       sameSize,
       {true},
       {askSame + " -> yes", done[0], done[1], mismatch},
       true},
      {"the original, patched meanwhile", original, result, {}, {"message This file is already patched."}, false},
      {"another file, another of its size", other, otherToo, {true}, {done[0], done[1], mismatch}, true},
      {"another file, now the original",
       other,
       original,
       {true},
       {done[0], done[1], "message Operation completed!"},
       true},
      {"another file, now of another size", other, sameSize, {true, false}, {askSame + " -> no"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(target, c.atSelect);
    host.answers = c.answers;
    Preview();
    ASSERT_EQ(fileSelected, 1);
    WriteFileBytes(target, c.atPatch);
    host.log.clear();
    patch::RunApply(session, host);
    EXPECT_EQ(host.log, c.log);
    EXPECT_EQ(ReadFileBytes(target), c.patched ? ipsfix::ModelApply(kPatch, c.atPatch).target : c.atPatch);
    EXPECT_EQ(fileSelected, c.patched ? 1 : 0);
  }
}

TEST_F(Checked, AnUnreadableTargetIsTheRuntimesError) {
  EXPECT_EQ(ipsfix::CodeOf([&] { Preview(); }), 2);
  EXPECT_EQ(host.log, (Log{kChoose + "[]"}));
  EXPECT_EQ(Files(), (std::vector<std::string>{"fix.exe"}));
}

// What this process has read from files so far, by the kernel's count (Wine
// runs the test in a Unix process of its own); -1 where there is no count.
int64_t BytesReadSoFar() {
#ifdef _WIN32
  std::ifstream io("Z:\\proc\\self\\io");
#else
  std::ifstream io("/proc/self/io");
#endif
  std::string key;
  int64_t value = -1;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// Only a file whose size is the original's or the result's has its CRC
// computed; the answer and the texts are the same either way.
TEST_F(Checked, TheSizeDecidesBeforeAnyByteIsRead) {
  const std::string ask = "ask This file is not the one this patch was made for (size ";
  const struct {
    const char* name;
    Bytes content;
    std::string said;
  } cases[] = {
      {"neither size, 4 MiB", Bytes(4 << 20, 0x10), ask + "4194304, expected 36). Patch it anyway? -> no"},
      {"neither size, empty", Bytes(), ask + "0, expected 36). Patch it anyway? -> no"},
      {"the original's size, other bytes", Bytes(36, 0x11), ask + "36, expected 36). Patch it anyway? -> no"},
      {"the result's size, other bytes", Bytes(result.size(), 0x11),
       ask + std::to_string(result.size()) + ", expected 36). Patch it anyway? -> no"},
      {"the result", result, "message This file is already patched."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(target, c.content);
    host.log.clear();
    const std::string lastChosen = fileName;
    const int64_t before = BytesReadSoFar();
    Preview();
    const int64_t read = BytesReadSoFar() - before;
    EXPECT_EQ(host.log, (Log{kChoose + "[" + lastChosen + "]", c.said}));
    EXPECT_EQ(fileSelected, 0);
    if (before >= 0 && c.content.size() > (1 << 20)) {
      EXPECT_LT(read, 64 * 1024) << "the content was read";
    }
  }
}

TEST(CheckRecord, LayoutAndTheUnfilledRecord) {
  const patch::CheckRecord record{{0x01020304, 0xA1B2C3D4}, {0x00100000, 0x0BADF00D}};
  uint8_t bytes[patch::kCheckRecordSize];
  patch::EncodeCheckRecord(record, bytes);
  const Bytes want = {'C', 'H', 'K', '1', 4, 3, 2, 1, 0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 0x10, 0, 0x0D, 0xF0, 0xAD, 0x0B};
  EXPECT_EQ(Bytes(bytes, bytes + sizeof bytes), want);
  const auto back = patch::DecodeCheckRecord(bytes, sizeof bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->original, record.original);
  EXPECT_EQ(back->result, record.result);

  const uint8_t zeros[patch::kCheckRecordSize] = {};
  EXPECT_FALSE(patch::DecodeCheckRecord(zeros, sizeof zeros)) << "the plain program's record";
  EXPECT_FALSE(patch::DecodeCheckRecord(bytes, sizeof bytes - 1));
  EXPECT_FALSE(patch::DecodeCheckRecord(nullptr, 0));
}

TEST(Crc32, KnownValuesAndAFileAcrossBlocks) {
  const std::string digits = "123456789";
  patch::Crc32 crc;
  EXPECT_EQ(crc.Value(), 0u);
  crc.Update(reinterpret_cast<const uint8_t*>(digits.data()), digits.size());
  EXPECT_EQ(crc.Value(), 0xCBF43926u);

  // Against the bit-by-bit model: any length, any alignment, fed in pieces
  // of any size (the eight-byte steps and the bytes left over).
  for (const uint32_t seed : ipsfix::Seeds(3400, 200)) {
    std::mt19937 rng(seed);
    Bytes bytes(rng() % 3000 + 1);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    const size_t from = rng() % bytes.size();
    patch::Crc32 pieces;
    for (size_t at = from; at < bytes.size();) {
      const size_t n = std::min<size_t>(bytes.size() - at, rng() % 40);
      pieces.Update(bytes.data() + at, n);
      at += n;
    }
    ASSERT_EQ(pieces.Value(), bpsfix::PlainCrc32(bytes.data() + from, bytes.size() - from)) << "PATCHER_SEED=" << seed;
  }

  ipsfix::TempDir dir;
  for (const uint64_t size : {uint64_t{0}, uint64_t{1}, 3 * rtl::File::kBlockSize + 5}) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    WriteFileBytes(dir.File("f"), bytes);
    EXPECT_EQ(patch::StampOfFile(dir.File("f")), StampOf(bytes)) << size;
  }
}

}  // namespace
