// The undo journal: its record of the covered bytes against a plain union,
// its file against every tear, and the apply pass cut off at every change it
// makes to a file (by a kill, by a failure, by an exception), each state
// followed by the next run, against the plain IPS model.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>

#include "patch/passes.h"
#include "patch/undo_journal.h"
#include "runtime/fs.h"
#include "runtime/io.h"
#include "tests/fixtures/ips/file_guards.h"
#include "tests/fixtures/ips/ips_model.h"
#include "tests/fixtures/ips/ips_writer.h"
#include "tests/fixtures/ips/test_files.h"
#include "tests/unit/patch/passes_fixture.h"

#ifndef _WIN32
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/backend.h"
#endif

namespace {

using ipsfix::Bytes;
using ipsfix::IpsWriter;
using ipsfix::ReadFileBytes;
using ipsfix::WriteFileBytes;
using patch::JournalImage;
using patchtest::Passes;

TEST(Coverage, IsThePlainUnionOfTheRanges) {
  for (const uint32_t seed : ipsfix::Seeds(1, 200)) {
    SCOPED_TRACE("PATCHER_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    const uint32_t span = 1 + random() % 5000;
    std::vector<bool> model(span + 70000);
    patch::Coverage coverage;
    for (int n = random() % 40; n > 0; --n) {
      const uint32_t from = random() % span, to = from + 1 + (random() % 3 ? random() % 200 : random() % 65535);
      coverage.Mark(from, to);
      for (uint32_t p = from; p < to; ++p) model[p] = true;
    }
    const uint64_t below = random() % 2 ? model.size() : random() % (span + 1);
    std::vector<patch::ByteRange> ranges(coverage.Ranges(below, nullptr));
    ASSERT_EQ(coverage.Ranges(below, ranges.data()), ranges.size());
    std::vector<bool> got(model.size());
    uint64_t last = 0;
    for (const patch::ByteRange& r : ranges) {
      ASSERT_TRUE(r.from < r.to && (r.from > last || last == 0)) << "not sorted and apart";
      for (uint32_t p = r.from; p < r.to; ++p) got[p] = true;
      last = r.to;
    }
    for (size_t p = 0; p < model.size(); ++p) ASSERT_EQ(got[p], model[p] && p < below) << "offset " << p;
  }
}

// A journal as the pass writes it, of a few ranges.
JournalImage SampleImage() {
  patch::Coverage coverage;
  coverage.Mark(3, 9);
  coverage.Mark(7, 20);
  coverage.Mark(100, 101);
  rtl::FileIdentity identity;
  identity.volume = 7, identity.idLow = 99, identity.size = 150, identity.writeTime = 12345;
  JournalImage image;
  image.Make("t.bin", "/x/fix.exe", identity, coverage);
  for (uint64_t i = 0; i < image.OldCount(); ++i) image.Old()[i] = static_cast<uint8_t>(i * 7);
  image.Seal();
  return image;
}

JournalImage::Kind KindOf(const uint8_t* data, size_t size) {
  JournalImage image;
  if (size) std::memcpy(image.Space(size), data, size);
  return image.Judge();
}

TEST(JournalImage, ReadsBackWhatWasWritten) {
  const JournalImage image = SampleImage();
  JournalImage read;
  std::memcpy(read.Space(image.Size()), image.Bytes(), image.Size());
  ASSERT_EQ(read.Judge(), JournalImage::Kind::Valid);
  EXPECT_EQ(read.Name(), "t.bin");
  EXPECT_TRUE(read.NameIs("t.bin"));
  EXPECT_FALSE(read.NameIs("t.bi"));
  EXPECT_EQ(read.Program(), "/x/fix.exe");
  EXPECT_EQ(read.Identity().size, 150u);
  EXPECT_EQ(read.Identity().writeTime, 12345);
  EXPECT_TRUE(read.Identity().SameFile(image.Identity()));
  ASSERT_EQ(read.RangeCount(), 2u);
  EXPECT_EQ(read.Range(0).from, 3u);
  EXPECT_EQ(read.Range(0).to, 20u);
  EXPECT_EQ(read.Range(1).from, 100u);
  ASSERT_EQ(read.OldCount(), 18u);
  EXPECT_EQ(read.Old()[17], static_cast<uint8_t>(17 * 7));
}

// Cut off anywhere, or with any byte spoilt, a journal never reads as
// valid; only our magic makes it ours to remove.
TEST(JournalImage, EveryTearIsSeen) {
  const JournalImage image = SampleImage();
  for (size_t size = 0; size < image.Size(); ++size)
    EXPECT_EQ(KindOf(image.Bytes(), size), size < 8 ? JournalImage::Kind::NotOurs : JournalImage::Kind::Torn)
        << "cut at " << size;
  std::vector<uint8_t> bytes(image.Bytes(), image.Bytes() + image.Size());
  for (size_t at = 0; at < bytes.size(); ++at) {
    bytes[at] ^= 0x10;
    EXPECT_EQ(KindOf(bytes.data(), bytes.size()), at < 8 ? JournalImage::Kind::NotOurs : JournalImage::Kind::Torn)
        << "byte " << at;
    bytes[at] ^= 0x10;
  }
  const Bytes zeros(image.Size());
  EXPECT_EQ(KindOf(zeros.data(), zeros.size()), JournalImage::Kind::NotOurs);
}

// Random shapes for the pass: overlapping records, runs, growth past the
// end, records wholly past it; the write cache made small so that a pass
// makes many separate changes.
struct Shape {
  Bytes original, patch;
};

Shape RandomShape(std::mt19937& random) {
  auto pick = [&](uint32_t n) { return n ? static_cast<uint32_t>(random() % n) : 0u; };
  Shape s;
  s.original.resize(pick(3) ? 1000 + pick(20000) : pick(50));
  for (auto& b : s.original) b = static_cast<uint8_t>(random());
  const uint32_t size = static_cast<uint32_t>(s.original.size());
  IpsWriter w;
  for (uint32_t n = 1 + pick(10); n > 0; --n) {
    const uint32_t at = pick(5) ? pick(size + 1) : size + pick(3000);
    const uint32_t count = 1 + (pick(4) ? pick(40) : pick(6000));
    if (pick(3) == 0)
      w.Run(at, count, static_cast<uint8_t>(random()));
    else {
      Bytes data(count);
      for (auto& b : data) b = static_cast<uint8_t>(random());
      w.Plain(at, data);
    }
  }
  s.patch = w.Patch();
  return s;
}

// 13,000 small records over a target, some past its end.
Shape ManyRecords(std::mt19937& random) {
  Shape s;
  s.original.resize(100000 + random() % 1000);
  for (auto& b : s.original) b = static_cast<uint8_t>(random());
  IpsWriter w;
  for (int n = 0; n < 13000; ++n) w.Plain(random() % 110000, {static_cast<uint8_t>(random()), 7});
  s.patch = w.Patch();
  return s;
}

class Journal : public Passes {
 protected:
  void SetUp() override {
    Passes::SetUp();
    tuning_ = rtl::File::Tune({64, 1});
  }
  void TearDown() override {
    rtl::File::Tune(tuning_);
#ifndef _WIN32
    rtl::os::BeforeChange = nullptr;
#endif
    Passes::TearDown();
  }
  void Prepare(const Shape& s) {
    Ship(s.patch);
    WriteFileBytes(target, s.original);
    std::filesystem::remove(journal);
    host.log.clear();
    fileSelected = 0;
  }
  // Select file, then Patch!, as the window runs them.
  void Passes2() {
    Preview();
    patch::RunApply(session, host);
  }
  Bytes Patched(const Shape& s) { return ipsfix::ModelApply(s.patch, s.original).target; }
  std::vector<std::string> Temporaries() {
    std::vector<std::string> left;
    for (const std::string& name : Files())
      if (name.find(patch::kPartial) != std::string::npos) left.push_back(name);
    return left;
  }

  std::string journal = patch::JournalPathOf(target);

 private:
  rtl::File::Tuning tuning_{};
};

#ifndef _WIN32

int changes = 0, stopAt = -1;
enum class Stop { Kill, Fail } stopHow = Stop::Kill;
constexpr int kKilled = 77, kCompleted = 78;

int CountChange() {
  if (changes++ != stopAt) return 0;
  switch (stopHow) {
    case Stop::Kill: _exit(kKilled);  // as SIGKILL: no destructor, no flush, no rollback
    case Stop::Fail: return 1000 + EIO;
  }
  return 0;
}

// Killed before each change the pass makes to a file in turn: at every
// instant the target is the original, the patched file, or something else
// with a valid journal beside it; the next run puts it back as it was and
// then patches it.
TEST_F(Journal, KilledAtEveryChangeTheNextRunPutsItRight) {
  int kills = 0, original = 0, patched = 0, between = 0;
  for (const uint32_t seed : ipsfix::Seeds(1, 25)) {
    SCOPED_TRACE("PATCHER_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    const Shape s = RandomShape(random);
    for (stopAt = 0;; ++stopAt) {
      Prepare(s);
      std::fflush(nullptr);
      const pid_t child = fork();
      if (child == 0) {
        changes = 0;
        rtl::os::BeforeChange = CountChange;
        try {
          Passes2();
        } catch (...) {
          _exit(1);
        }
        _exit(kCompleted);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      if (WEXITSTATUS(status) == kCompleted) break;
      ASSERT_EQ(WEXITSTATUS(status), kKilled);
      ++kills;
      const Bytes now = ReadFileBytes(target);
      const bool valid = patch::JournalBeside(target) == JournalImage::Kind::Valid;
      if (now == s.original)
        ++original;
      else if (now == Patched(s))
        ++patched;
      else
        ASSERT_TRUE(valid) << "killed before change " << stopAt << ": between, and no journal";
      between += now != s.original && now != Patched(s);
      const patch::RecoveryReport report = patch::RecoverTarget(target, "");
      ASSERT_EQ(report.result, valid ? patch::Recovery::Undone : patch::Recovery::None)
          << static_cast<int>(report.result) << " " << report.code;
      ASSERT_EQ(ReadFileBytes(target), s.original) << "after recovery, killed before change " << stopAt;
      host.log.clear();
      Passes2();
      ASSERT_EQ(ReadFileBytes(target), Patched(s));
      ASSERT_FALSE(rtl::FileExists(journal));
      ASSERT_EQ(Temporaries(), std::vector<std::string>{});
    }
  }
  std::printf("%d kills: %d original, %d patched, %d between with a journal; each patched after the next run\n", kills,
              original, patched, between);
}

// Any failure at any change, or an exception of any kind from the host's
// progress report (a console host's interrupt), puts the target back at
// once and says so.
TEST_F(Journal, StoppedAnywhereTheTargetIsPutBackAtOnce) {
  for (const bool failing : {true, false}) {
    for (const uint32_t seed : ipsfix::Seeds(1, 15)) {
      SCOPED_TRACE("PATCHER_SEED=" + std::to_string(seed) + (failing ? " failing" : " throwing"));
      std::mt19937 random(seed);
      // The walk reports its progress every 4096 records: enough of them
      // that it reports inside the pass.
      const Shape s = failing ? RandomShape(random) : ManyRecords(random);
      for (stopAt = 0;; ++stopAt) {
        Prepare(s);
        Preview();
        changes = 0;
        stopHow = Stop::Fail;
        if (failing) rtl::os::BeforeChange = CountChange;
        host.progress.clear();
        host.stopAt = failing ? 0 : stopAt + 1;
        std::string said;
        try {
          patch::RunApply(session, host);
        } catch (const rtl::IoError& e) {
          said = e.what();
        } catch (const patchtest::ScriptedHost::Stopped&) {
          said = "stopped";
        }
        rtl::os::BeforeChange = nullptr;
        host.stopAt = 0;
        if (said.empty()) {
          ASSERT_EQ(ReadFileBytes(target), Patched(s));
          ASSERT_GT(stopAt, failing ? 3 : 2) << "the pass was stopped at too few places to test";
          break;
        }
        ASSERT_EQ(ReadFileBytes(target), s.original) << "stopped at " << stopAt << ": " << said;
        ASSERT_EQ(said, failing ? rtl::IoErrorText(1000 + EIO) + ".\r\nThe file is unchanged." : "stopped");
        EXPECT_FALSE(session.TargetChanged);
        ASSERT_FALSE(rtl::FileExists(journal));
        ASSERT_EQ(Temporaries(), std::vector<std::string>{});
      }
    }
  }
}

// The rollback itself fails: the journal stays, the report says the file
// will be put back, and choosing the file again does so.
TEST_F(Journal, ARollbackThatFailsLeavesTheJournalForTheNextRun) {
  std::mt19937 random(5);
  Shape s = RandomShape(random);
  s.patch = IpsWriter().Plain(10, 300, 0x41).Plain(500, 20, 0x42).Patch();
  s.original.resize(4000);
  Prepare(s);
  Preview();
  // Every change once the journal is in place fails, the put-back's too.
  static std::string journalPath;
  journalPath = journal;
  rtl::os::BeforeChange = [] { return rtl::FileExists(journalPath) ? 1000 + EIO : 0; };
  std::string said;
  try {
    patch::RunApply(session, host);
  } catch (const rtl::IoError& e) {
    said = e.what();
  }
  rtl::os::BeforeChange = nullptr;
  ASSERT_EQ(said, rtl::IoErrorText(1000 + EIO) + ".\r\nThe file will be put back the next time it is chosen.");
  EXPECT_TRUE(session.JournalKept);
  ASSERT_EQ(patch::JournalBeside(target), JournalImage::Kind::Valid);
  host.log.clear();
  Preview();
  EXPECT_EQ(host.log[1], "message An interrupted patch of this file was undone.");
  EXPECT_EQ(ReadFileBytes(target), s.original);
  patch::RunApply(session, host);
  EXPECT_EQ(ReadFileBytes(target), Patched(s));
}

#endif  // _WIN32

// The journal a pass on target writes before its first change, left as a
// kill leaves it: written here from the journal's own layout, since a live
// journal cannot be copied on Windows (it is held against it).
void LeaveJournal(const std::string& target, const std::string& journal, const std::string& program,
                  const patch::Coverage& coverage) {
  rtl::PlainFile file;
  rtl::FileIdentity identity;
  ASSERT_EQ(file.OpenShared(target), 0);
  ASSERT_EQ(file.Identity(identity), 0);
  JournalImage image;
  image.Make(rtl::FileNamePart(target), program, identity, coverage);
  const Bytes now = ReadFileBytes(target);
  uint8_t* old = image.Old();
  for (uint32_t i = 0; i < image.RangeCount(); ++i)
    for (uint32_t p = image.Range(i).from; p < image.Range(i).to; ++p) *old++ = now[p];
  image.Seal();
  ASSERT_TRUE(WriteFileBytes(journal, Bytes(image.Bytes(), image.Bytes() + image.Size())));
}

// What a journal beside the chosen file does to "Select file", case by case.
TEST_F(Journal, RecoveryRefusesWhatItCannotVouchFor) {
  const Shape s{Bytes(3000, 0x11), IpsWriter().Plain(100, 50, 0x22).Run(2000, 10, 0x33).Patch()};
  // A journal made by a pass on the target that was then cut off: half
  // of the records in, as a kill would leave it.
  const auto halfPatched = [&] {
    Prepare(s);
    Preview();
    patch::Coverage coverage;
    coverage.Mark(100, 150);
    coverage.Mark(2000, 2010);
    LeaveJournal(target, journal, program, coverage);
    Bytes half = s.original;
    std::fill(half.begin() + 100, half.begin() + 150, 0x22);
    WriteFileBytes(target, half);  // the same file: written in place
    host.log.clear();
  };
  struct Case {
    const char* name;
    std::function<void()> spoil;
    patch::Recovery result;
    bool journalStays, original;
  } cases[] = {
      {"as left", [] {}, patch::Recovery::Undone, false, true},
      {"a byte neither old nor the patch's",
       [&] {
         Bytes now = ReadFileBytes(target);
         now[120] = 0x99;
         WriteFileBytes(target, now);
       },
       patch::Recovery::Changed, true, false},
      {"another file under the name",
       [&] {
         // Made while the old one still exists, so it cannot get its number.
         WriteFileBytes(target + ".new", ReadFileBytes(target));
         std::filesystem::rename(target + ".new", target);
       },
       patch::Recovery::Foreign, true, false},
      {"a torn journal", [&] { std::filesystem::resize_file(journal, 100); }, patch::Recovery::None, false, false},
      {"not a journal of ours", [&] { WriteFileBytes(journal, Bytes(200, 'x')); }, patch::Recovery::None, true, false},
      {"the patch program gone", [&] { std::filesystem::remove(program); }, patch::Recovery::NoPatch, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    halfPatched();
    c.spoil();
    const Bytes spoilt = ReadFileBytes(target);
    const patch::RecoveryReport report = patch::RecoverTarget(target, "");
    EXPECT_EQ(report.result, c.result) << static_cast<int>(report.result) << " " << report.code;
    EXPECT_EQ(rtl::FileExists(journal), c.journalStays);
    EXPECT_EQ(ReadFileBytes(target), c.original ? s.original : spoilt);
  }
}

TEST_F(Journal, TheWindowSaysWhatRecoveryDid) {
  const Shape s{Bytes(3000, 0x11), IpsWriter().Plain(100, 50, 0x22).Patch()};
  Prepare(s);
  // A journal that does not belong to the file: the preview stops as a
  // cancelled dialog does, and says why.
  patch::Coverage coverage;
  coverage.Mark(0, 10);
  const std::string elsewhere = dir.File("other.bin");
  WriteFileBytes(elsewhere, Bytes(100, 1));
  LeaveJournal(elsewhere, journal, program, coverage);
  Preview();
  EXPECT_EQ(host.log[1], "message The undo journal beside this file belongs to another file; t.bin_undo is kept.");
  EXPECT_EQ(fileSelected, 0);
  EXPECT_EQ(host.log.size(), 2u);
#ifndef _WIN32
  // A journal held by a live pass: in use, left alone.
  std::filesystem::remove(journal);
  patch::UndoJournal live;
  ASSERT_TRUE(live.Begin(target, program, coverage));
  host.log.clear();
  Preview();
  EXPECT_EQ(host.log[1], "message This file is being patched by another program.");
  EXPECT_TRUE(rtl::FileExists(journal));
  live.RollBack();
#endif
}

// A writable file in a folder that takes no new file: patched as without a
// journal, nothing left beside it.
TEST_F(Journal, AFolderThatTakesNoNewFilePatchesWithoutAJournal) {
  const Shape s{Bytes(3000, 0x11), IpsWriter().Plain(100, 50, 0x22).Patch()};
  Prepare(s);
  ipsfix::ClosedFolder closed(dir.Path());
  if (!closed.Ok()) GTEST_SKIP() << "this file system cannot close a folder to new files";
  Passes2();
  EXPECT_EQ(ReadFileBytes(target), Patched(s));
  EXPECT_EQ(host.log.back(), "message Operation completed!");
  EXPECT_FALSE(rtl::FileExists(journal));
}

}  // namespace
