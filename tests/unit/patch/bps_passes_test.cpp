// A program that carries a BPS payload: the program's own decoder against
// the tests' model over random patches, and the two passes with a scripted
// host, file for file and message for message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <random>

#include "patch/bps/bps_marker.h"
#include "patch/bps/bps_steps.h"
#include "patch/bps/file_walk.h"
#include "patch/ips/ips_format.h"
#include "patch/locator.h"
#include "patch/undo_journal.h"
#include "tests/fixtures/bps/random_patch.h"
#include "tests/unit/patch/passes_fixture.h"

namespace {

using bpsfix::Bytes;
using patch::bps::Fault;

// Each format's row names its own marker: the text its marker's bytes render
// as, and the header behind the four zero bytes.
TEST(Formats, EachRowsMarkerIsItsFormats) {
  const std::array<uint8_t, 9> ips = patch::MarkerBytes();
  const std::array<uint8_t, 8> bps = patch::bps::MarkerBytes();
  const struct {
    patch::PayloadFormat format;
    const uint8_t* marker;
    size_t size;
  } rows[] = {{patch::PayloadFormat::Ips, ips.data(), ips.size()}, {patch::PayloadFormat::Bps, bps.data(), bps.size()}};
  static_assert(sizeof rows / sizeof rows[0] == patch::kFormatCount);
  for (const auto& row : rows) {
    const patch::PatchFormat& f = patch::FormatOf(row.format);
    EXPECT_EQ(patch::WindowText(row.marker, static_cast<int>(row.size)), f.markerText);
    EXPECT_EQ(4u + f.headerSize, row.size);
    EXPECT_NE(f.InPlace(), f.writeNew != nullptr) << "one kind or the other";
  }
}

// What the program's decoder makes of a payload behind an image: its fault,
// or an end-of-file error (-1), and the result written from source.
struct Walked {
  int fault;
  Bytes result;
};
Walked Walk(ipsfix::TempDir& dir, const Bytes& payload, const Bytes& source, bool writing) {
  ipsfix::WriteFileBytes(dir.File("p"), ipsfix::ProgramWithPatch(payload, 100));
  ipsfix::WriteFileBytes(dir.File("s"), source);
  ipsfix::WriteFileBytes(dir.File("r"), {});
  rtl::File p, s, r;
  p.Open(dir.File("p"), rtl::File::Access::ReadOnly);
  s.Open(dir.File("s"), rtl::File::Access::ReadOnly);
  r.Open(dir.File("r"));
  patch::bps::FileLayout layout;
  Walked w{-1, {}};
  try {
    w.fault = static_cast<int>(patch::bps::WalkFile(p, 100, layout, &s, 0, writing ? &r : nullptr));
  } catch (const rtl::IoError& e) {
    EXPECT_EQ(e.Code(), 100);
  }
  r.Close();
  w.result = ipsfix::ReadFileBytes(dir.File("r"));
  return w;
}

TEST(BpsFileWalk, RandomPayloadsDecodeAsTheModelDoes) {
  ipsfix::TempDir dir;
  for (uint32_t seed : ipsfix::Seeds(5100, 1500)) {
    SCOPED_TRACE("PATCHER_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    Bytes source;
    const Bytes payload = bpsfix::RandomPatch(rng, source);
    const bpsfix::ModelResult model = bpsfix::ModelApply(payload, source);
    // The source is the passes' to judge; here it must be the patch's.
    if (model.why == "source size" || model.why == "source crc") continue;
    const Walked checked = Walk(dir, payload, source, false), written = Walk(dir, payload, source, true);
    if (model.ok || model.why == "target crc") {
      ASSERT_EQ(checked.fault, static_cast<int>(Fault::None));
      ASSERT_EQ(written.fault, static_cast<int>(model.ok ? Fault::None : Fault::TargetCrc));
      ASSERT_EQ(written.result, model.target);
    } else {
      // Whatever the model refuses, the program refuses (an end of file
      // included), whether it writes or not.
      ASSERT_NE(checked.fault, static_cast<int>(Fault::None)) << model.why;
      ASSERT_NE(written.fault, static_cast<int>(Fault::None)) << model.why;
    }
  }
}

TEST(BpsFileWalk, ResultsLargerThanItsBufferAndCopiesFromFarBack) {
  // 3 MiB: the buffer of 1 MiB spills three times, and the copies reach
  // back into what is already in the file.
  ipsfix::TempDir dir;
  Bytes source(1 << 20), target;
  std::mt19937 rng(9);
  for (uint8_t& b : source) b = static_cast<uint8_t>(rng());
  bpsfix::PatchWriter w(source.size(), 3 << 20);
  w.SourceRead(source.size());
  target = source;
  w.TargetCopy(1 << 20, 0);
  target.insert(target.end(), source.begin(), source.end());
  w.SourceCopy((1 << 20) - 7, 7);
  target.insert(target.end(), source.begin() + 7, source.end());
  w.TargetRead(Bytes(7, 0xAB));
  target.insert(target.end(), 7, 0xAB);
  const Bytes payload = w.Finish(source, target);
  ASSERT_EQ(bpsfix::ModelApply(payload, source).target, target);
  const Walked got = Walk(dir, payload, source, true);
  EXPECT_EQ(got.fault, static_cast<int>(Fault::None));
  EXPECT_TRUE(got.result == target);
}

class BpsPasses : public patchtest::Passes {
 protected:
  void SetUp() override {
    Passes::SetUp();
    std::mt19937 rng(4);
    original.resize(5000);
    for (uint8_t& b : original) b = static_cast<uint8_t>(rng() % 7);
    result = original;
    result.insert(result.begin() + 100, 16, 0x55);  // an insertion, which IPS cannot say briefly
    result[4000] ^= 1;
    ShipFor(original, result);
  }
  void ShipFor(const Bytes& from, const Bytes& to) {
    ipsfix::WriteFileBytes(program, ipsfix::ProgramWithPatch(bpsfix::ModelEncode(from, to)));
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> m;
    for (const std::string& line : host.log)
      if (line.rfind("message ", 0) == 0 || line.rfind("ask ", 0) == 0) m.push_back(line);
    return m;
  }
  Bytes original, result;
};

TEST_F(BpsPasses, TheRightFileIsPatchedWithItsBackup) {
  ipsfix::WriteFileBytes(target, original);
  ::chmod(target.c_str(), 0640);
  Preview();
  ASSERT_EQ(fileSelected, 1);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ipsfix::ReadFileBytes(target), original);
  host.backupTicked = true;
  patch::RunApply(session, host);
  EXPECT_EQ(ipsfix::ReadFileBytes(target), result);
  EXPECT_EQ(ipsfix::ReadFileBytes(target + "_backup"), original);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"message Backup copy of the file: t.bin_backup",
                                                  "message Operation completed!"}));
  EXPECT_EQ(host.log.back(), "message Operation completed!");
  EXPECT_EQ(Files(), (std::vector<std::string>{"fix.exe", "t.bin", "t.bin_backup"}));
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the file's mode goes with its place
#endif
  bool patching = false;
  for (const auto& [stage, percent] : host.progress) patching |= stage == patch::WorkStage::Patching && percent == 100;
  EXPECT_TRUE(patching);
  // The result chosen again: the verified copy's answer.
  host.log.clear();
  Preview();
  EXPECT_EQ(fileSelected, 0);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"message This file is already patched."}));
}

TEST_F(BpsPasses, AnotherFileGetsTheQuestion) {
  Bytes other = original;
  other.resize(4000);
  ipsfix::WriteFileBytes(target, other);
  Preview();  // answered No
  EXPECT_EQ(fileSelected, 0);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"ask This file is not the one this patch was made for (size 4000, "
                                                  "expected 5000). Patch it anyway? -> no"}));
  // Yes to a file of the source's size that is not the source: the result
  // cannot be the patch's, and the file stays as it was.
  other = original;
  other[10] ^= 1;
  ipsfix::WriteFileBytes(target, other);
  host.answers = {true};
  host.log.clear();
  Preview();
  ASSERT_EQ(fileSelected, 1);
  patch::RunApply(session, host);
  EXPECT_EQ(ipsfix::ReadFileBytes(target), other);
  EXPECT_EQ(host.log.back(), "message The patched file does not match the expected result. The file is unchanged.");
  EXPECT_EQ(Files(), (std::vector<std::string>{"fix.exe", "t.bin"}));
}

TEST_F(BpsPasses, ACopierHeaderIsKept) {
  Bytes source(64 << 10);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7);
  Bytes patched = source;
  patched[1234] = 9;
  ShipFor(source, patched);
  Bytes file(512, 0xEE);
  file.insert(file.end(), source.begin(), source.end());
  ipsfix::WriteFileBytes(target, file);
  Preview();
  ASSERT_EQ(fileSelected, 1);
  EXPECT_EQ(Messages(), (std::vector<std::string>{std::string("message ") + patch::kCopierHeaderKept}));
  patch::RunApply(session, host);
  Bytes want(512, 0xEE);
  want.insert(want.end(), patched.begin(), patched.end());
  EXPECT_EQ(ipsfix::ReadFileBytes(target), want);
  EXPECT_EQ(host.log.back(), "message Operation completed!");
}

TEST_F(BpsPasses, AStopWhilePatchingLeavesTheFileAsItWas) {
  Bytes big(3 << 20, 1);
  Bytes bigger = big;
  bigger.push_back(2);
  ShipFor(big, bigger);
  ipsfix::WriteFileBytes(target, big);
  Preview();
  ASSERT_EQ(fileSelected, 1);
  // Stopped at the first report of the walk itself, as a console host
  // stops on Ctrl-C.
  struct StopsPatching final : patchtest::ScriptedHost {
    void Progress(patch::WorkStage stage, int) override {
      if (stage == patch::WorkStage::Patching) throw Stopped();
    }
  } stopping;
  bool stopped = false;
  try {
    patch::RunApply(session, stopping);
  } catch (const patchtest::ScriptedHost::Stopped&) {
    stopped = true;
  }
  EXPECT_TRUE(stopped);
  EXPECT_EQ(ipsfix::ReadFileBytes(target), big);
  EXPECT_EQ(Files(), (std::vector<std::string>{"fix.exe", "t.bin"}));
}

TEST_F(BpsPasses, ADamagedPayloadIsEndOfFile) {
  Bytes payload = bpsfix::ModelEncode(original, result);
  payload[payload.size() - 1] ^= 1;  // the patch CRC
  ipsfix::WriteFileBytes(program, ipsfix::ProgramWithPatch(payload));
  ipsfix::WriteFileBytes(target, original);
  try {
    Preview();
    FAIL() << "no error";
  } catch (const rtl::IoError& e) {
    EXPECT_EQ(e.Code(), 100);
  }
  EXPECT_EQ(ipsfix::ReadFileBytes(target), original);
}

TEST_F(BpsPasses, AFolderThatTakesNoNewFile) {
  ipsfix::WriteFileBytes(target, original);
  Preview();
  ASSERT_EQ(fileSelected, 1);
  const std::string folder = dir.Path();
  if (std::system(("chattr +i " + folder + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "chattr +i is refused here: the folder cannot be made to take no new file";
  host.log.clear();
  patch::RunApply(session, host);
  std::system(("chattr -i " + folder).c_str());
  EXPECT_EQ(Messages(), (std::vector<std::string>{std::string("message ") + patch::kNoNewFile}));
  EXPECT_EQ(ipsfix::ReadFileBytes(target), original);
}

}  // namespace
