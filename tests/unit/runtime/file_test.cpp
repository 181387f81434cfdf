#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "runtime/io.h"
#include "tests/fixtures/ips/file_guards.h"
#include "tests/fixtures/ips/test_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using ipsfix::ReadFileBytes;
using ipsfix::TempDir;
using ipsfix::WriteFileBytes;

using ipsfix::CodeOf;

Bytes Counting(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return b;
}

TEST(File, OpenFailuresCarryTheirCodes) {
  TempDir dir;
  rtl::File f;
  EXPECT_EQ(CodeOf([&] { f.Open(dir.File("none")); }), 2);
#ifdef _WIN32
  const int missingFolder = 3;  // ERROR_PATH_NOT_FOUND, passed through
#else
  const int missingFolder = 2;  // ENOENT
#endif
  EXPECT_EQ(CodeOf([&] { f.Open(dir.File("none") + "/x"); }), missingFolder);
  EXPECT_EQ(CodeOf([&] { f.Open(dir.Path()); }), 5) << "a folder is no file";
  EXPECT_FALSE(f.IsOpen());
}

TEST(File, ReadsWhatIsThereAndEndOfFileAfter) {
  TempDir dir;
  const Bytes content = Counting(200000);  // several cache blocks
  WriteFileBytes(dir.File("f"), content);
  rtl::File f;
  f.Open(dir.File("f"));
  EXPECT_EQ(f.Size(), content.size());
  for (uint64_t at : {uint64_t{0}, uint64_t{65535}, uint64_t{65536}, uint64_t{131070}, uint64_t{199991}}) {
    uint8_t got[9];
    f.Seek(at);
    f.Read(got, 9);
    EXPECT_EQ(Bytes(got, got + 9), Bytes(content.begin() + at, content.begin() + at + 9)) << at;
  }
  uint8_t got[9];
  f.Seek(199992);
  EXPECT_EQ(CodeOf([&] { f.Read(got, 9); }), 100);
  f.Seek(200000);
  EXPECT_EQ(CodeOf([&] { f.Read(got, 1); }), 100);
  f.Seek(5000000);  // positioning past the end itself succeeds
  EXPECT_EQ(CodeOf([&] { f.Read(got, 1); }), 100);
  f.Close();
  EXPECT_EQ(ReadFileBytes(dir.File("f")), content) << "reading changes nothing";
}

TEST(File, WritingPastTheEndGrowsWithZeroBytes) {
  TempDir dir;
  WriteFileBytes(dir.File("f"), {1, 2, 3});
  rtl::File f;
  f.Open(dir.File("f"));
  f.Seek(300000);
  const uint8_t tail[] = {9, 8};
  f.Write(tail, 2);
  EXPECT_EQ(f.Size(), 300002u);
  uint8_t back = 0xEE;
  f.Seek(150000);
  f.Read(&back, 1);  // the gap reads as zero before the write-back, too
  EXPECT_EQ(back, 0);
  f.Close();
  Bytes expected(300002, 0);
  expected[0] = 1, expected[1] = 2, expected[2] = 3, expected[300000] = 9, expected[300001] = 8;
  EXPECT_EQ(ReadFileBytes(dir.File("f")), expected);
}

// Random seeks, reads and writes against a model: the cache must read back
// what was written, keep everything else, and leave the model on disk.
TEST(File, MatchesAModelUnderRandomTransfers) {
  TempDir dir;
  std::mt19937 random(12345);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    Bytes model = Counting(100000 + round * 70001);
    WriteFileBytes(dir.File("f"), model);
    {
      rtl::File f;
      f.Open(dir.File("f"));
      for (int op = 0; op < 3000; ++op) {
        const uint64_t at = random() % (model.size() + 70000);
        const size_t n = (random() % 4 == 0) ? random() % 140000 : random() % 9;
        f.Seek(at);
        if (random() % 2) {
          Bytes data(n);
          for (auto& b : data) b = static_cast<uint8_t>(random());
          f.Write(data.data(), n);
          if (n > 0 && model.size() < at + n) model.resize(at + n, 0);  // nothing to write, no growth
          std::copy(data.begin(), data.end(), model.begin() + at);
        } else if (at + n <= model.size()) {
          Bytes got(n);
          f.Read(got.data(), n);
          ASSERT_TRUE(std::equal(got.begin(), got.end(), model.begin() + at)) << "op " << op;
        } else {
          Bytes got(n + 1);
          ASSERT_EQ(CodeOf([&] { f.Read(got.data(), n + 1); }), 100) << "op " << op;
        }
        ASSERT_EQ(f.Size(), model.size());
      }
      if (round % 2) f.Close();  // else the destructor writes back
    }
    ASSERT_EQ(ReadFileBytes(dir.File("f")), model);
  }
}

// Blocks first written from their start are not read until something needs
// their old content: byte-by-byte runs from block starts, past the old end
// and across block edges, mixed with seeks back into them and reads, must
// still read back what was written, keep the rest, and zero-fill gaps.
TEST(File, WritesFromBlockStartsKeepTheOldContentBehindThem) {
  TempDir dir;
  constexpr uint64_t kBlock = rtl::File::kBlockSize;
  std::mt19937 random(777);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    Bytes model = Counting(3 * kBlock + 1000 + round * 9000);
    WriteFileBytes(dir.File("f"), model);
    {
      rtl::File f;
      f.Open(dir.File("f"));
      for (int op = 0; op < 60; ++op) {
        uint64_t at = (random() % 6) * kBlock;  // up to two blocks past the old end
        if (random() % 3 == 0) at += random() % kBlock;
        const size_t n = random() % (kBlock + kBlock / 2);
        f.Seek(at);
        uint64_t expectedPosition = at;
        if (random() % 4 != 0) {
          for (size_t k = 0; k < n; ++k) {  // one byte at a time, as the passes write
            const uint8_t b = static_cast<uint8_t>(random());
            f.Write(&b, 1);
            if (model.size() < at + k + 1) model.resize(at + k + 1, 0);
            model[at + k] = b;
          }
          expectedPosition = at + n;
        } else if (at < model.size()) {
          const size_t m = std::min<size_t>(n % 5000, model.size() - at);
          Bytes got(m);
          for (size_t k = 0; k < m; ++k) f.Read(&got[k], 1);
          ASSERT_TRUE(std::equal(got.begin(), got.end(), model.begin() + at)) << "op " << op;
          expectedPosition = at + m;
        }
        ASSERT_EQ(f.Size(), model.size()) << "op " << op;
        ASSERT_EQ(f.Position(), expectedPosition) << "op " << op;
      }
      if (round % 2) f.Close();
    }
    ASSERT_EQ(ReadFileBytes(dir.File("f")), model);
  }
}

TEST(File, BlockWrittenFromItsStartReadsOnlyWhatIsLeft) {
  TempDir dir;
  constexpr uint64_t kBlock = rtl::File::kBlockSize;
  const Bytes content = Counting(kBlock + 500);  // the second block holds 500 bytes
  WriteFileBytes(dir.File("f"), content);
  rtl::File f;
  f.Open(dir.File("f"));
  f.Seek(kBlock);
  const uint8_t written[3] = {0xA1, 0xA2, 0xA3};
  for (uint8_t b : written) f.Write(&b, 1);
  uint8_t back[4];
  f.Seek(kBlock + 1);
  f.Read(back, 4);  // two written bytes, then the old content behind them
  EXPECT_EQ(Bytes(back, back + 4), (Bytes{0xA2, 0xA3, content[kBlock + 3], content[kBlock + 4]}));
  f.Seek(kBlock + 700);  // past the old end: the gap reads as zero bytes
  const uint8_t tail = 0x7E;
  f.Write(&tail, 1);
  f.Close();
  Bytes expected = content;
  expected.resize(kBlock + 701, 0);
  expected[kBlock] = 0xA1, expected[kBlock + 1] = 0xA2, expected[kBlock + 2] = 0xA3;
  expected[kBlock + 700] = 0x7E;
  EXPECT_EQ(ReadFileBytes(dir.File("f")), expected);
}

TEST(File, DestructorWritesBack) {
  TempDir dir;
  WriteFileBytes(dir.File("f"), {0, 0, 0});
  {
    rtl::File f;
    f.Open(dir.File("f"));
    f.Seek(1);
    const uint8_t b = 5;
    f.Write(&b, 1);
  }
  EXPECT_EQ(ReadFileBytes(dir.File("f")), (Bytes{0, 5, 0}));
}

TEST(File, ReadOnlyFileIsAccessDenied) {
  TempDir dir;
  WriteFileBytes(dir.File("ro"), {1});
  ipsfix::ReadOnlyFile guard(dir.File("ro"));
  if (!guard.Ok()) GTEST_SKIP() << "this file system cannot make the file read-only";
  rtl::File f;
  EXPECT_EQ(CodeOf([&] { f.Open(dir.File("ro")); }), 5);
}

// Opened for reading only, a file nobody may write is read like any other;
// a write to it fails at the latest when it goes out.
TEST(File, ReadOnlyOpenReadsAReadOnlyFile) {
  TempDir dir;
  WriteFileBytes(dir.File("ro"), {1, 2, 3});
  ipsfix::ReadOnlyFile guard(dir.File("ro"));
  if (!guard.Ok()) GTEST_SKIP() << "this file system cannot make the file read-only";
  rtl::File f;
  f.Open(dir.File("ro"), rtl::File::Access::ReadOnly);
  uint8_t got[3];
  f.Read(got, 3);
  EXPECT_EQ(Bytes(got, got + 3), (Bytes{1, 2, 3}));
  f.Seek(0);
  const int code = CodeOf([&] {
    f.Write(got, 1);
    f.Close();
  });
  EXPECT_NE(code, 0);
  EXPECT_EQ(ReadFileBytes(dir.File("ro")), (Bytes{1, 2, 3}));
}

// A read-only file keeps only two blocks and loads others into their
// memory: reads that hop between blocks, straddle their edges and span
// several must still read the file.
TEST(File, ReadOnlyOpenReadsRightWhereItsBlocksAreReused) {
  TempDir dir;
  const Bytes content = Counting(6 * rtl::File::kBlockSize + 1234);
  WriteFileBytes(dir.File("f"), content);
  rtl::File f;
  f.Open(dir.File("f"), rtl::File::Access::ReadOnly);
  std::mt19937 random(777);
  for (int op = 0; op < 4000; ++op) {
    const uint64_t edge = (random() % 7) * rtl::File::kBlockSize;
    const uint64_t at = random() % 3
                            ? std::min<uint64_t>(edge - std::min<uint64_t>(edge, random() % 12), content.size())
                            : random() % content.size();
    const size_t n = std::min<size_t>(random() % 5 == 0 ? random() % (3 * rtl::File::kBlockSize) : random() % 24,
                                      content.size() - at);
    Bytes got(n);
    f.Seek(at);
    f.Read(got.data(), n);
    ASSERT_TRUE(std::equal(got.begin(), got.end(), content.begin() + static_cast<long>(at))) << "op " << op;
  }
  f.Close();
  EXPECT_EQ(ReadFileBytes(dir.File("f")), content);
}

// Reserve grows the file with zero bytes and real space behind them, or not
// at all: on a disk without the room the file keeps its size and content.
TEST(File, ReserveGrowsTheFileOrLeavesItAsItWas) {
  TempDir dir;
  const std::string folder = dir.File("small");
  std::filesystem::create_directory(folder);
  ipsfix::SmallDisk disk(folder, 160 * 1024);
  if (!disk.Ok()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  const std::string path = (std::filesystem::path(folder) / "f").string();
  const Bytes original = Counting(70000);
  WriteFileBytes(path, original);
  rtl::File f;
  f.Open(path);
  uint8_t first;
  f.Read(&first, 1);  // a loaded block, which must see the new zeros too
  f.Reserve(1000);    // smaller: nothing happens
  EXPECT_EQ(f.Size(), 70000u);
  EXPECT_EQ(CodeOf([&] { f.Reserve(400000); }), 101);
  EXPECT_EQ(f.Size(), 70000u);
  f.Reserve(120000);
  EXPECT_EQ(f.Size(), 120000u);
  uint8_t tail[50000];
  f.Seek(70000);
  f.Read(tail, sizeof tail);
  EXPECT_TRUE(std::all_of(std::begin(tail), std::end(tail), [](uint8_t b) { return b == 0; }));
  f.Seek(119999);
  f.Write(&first, 1);  // inside the reserved size: needs no new space
  f.Flush();
  f.Close();
  Bytes want = original;
  want.resize(120000);
  want[119999] = first;
  EXPECT_EQ(ReadFileBytes(path), want);
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_GE(static_cast<uint64_t>(st.st_blocks) * 512, 120000u) << "allocated, not a hole";
#endif
  f.Open(path);
  EXPECT_EQ(CodeOf([&] { f.Reserve(400000); }), 101);
  f.Close();
  EXPECT_EQ(ReadFileBytes(path), want) << "a failed reservation changes nothing";
}

// A write that would grow the file goes to disk at once: a full device
// refuses it there, and nothing is left for Close to fail on.
TEST(File, WriteThatCannotGrowTheFileIsDiskFullAtOnce) {
  const std::string device = ipsfix::FullDevice();
  if (device.empty()) GTEST_SKIP() << "no full device here";
  rtl::File f;
  f.Open(device);
  const Bytes bytes(70000, 1);
  EXPECT_EQ(CodeOf([&] { f.Write(bytes.data(), 1); }), 101);
  EXPECT_EQ(CodeOf([&] { f.Write(bytes.data(), bytes.size()); }), 101);
  EXPECT_EQ(CodeOf([&] { f.Close(); }), 0);
  EXPECT_FALSE(f.IsOpen());
}

// Bytes nobody wrote keep what the disk holds when the cache writes back:
// another writer's change to other bytes of the same blocks, made while ours
// wait in the cache, survives the Close, also between two runs that the
// write-back joins into one write.
TEST(File, AnotherWritersChangesSurviveTheWriteBack) {
  TempDir dir;
  constexpr std::streamoff kB = rtl::File::kBlockSize;
  const Bytes content = Counting(3 * kB);
  WriteFileBytes(dir.File("f"), content);
  rtl::File f;
  f.Open(dir.File("f"));
  uint8_t probe[4];
  f.Read(probe, 4);  // the first block is loaded, too
  const Bytes ours(70000, 0xAB);
  f.Seek(100);
  f.Write(ours.data(), ours.size());
  f.Seek(2 * kB + 7);  // two runs close together: joined
  f.Write(ours.data(), 3);
  f.Seek(2 * kB + 100);
  f.Write(ours.data(), 3);
  {
    std::fstream other(dir.File("f"), std::ios::in | std::ios::out | std::ios::binary);
    for (std::streamoff at : {std::streamoff{50}, std::streamoff{70100}, 2 * kB + 11, 2 * kB + 50}) {
      other.seekp(at);
      other.put(static_cast<char>(0xCD));
    }
  }
  const uint64_t joinedBefore = rtl::File::Taken().joined;
  f.Close();
  EXPECT_GT(rtl::File::Taken().joined, joinedBefore);
  Bytes expected = content;
  std::fill(expected.begin() + 100, expected.begin() + 70100, 0xAB);
  std::fill(expected.begin() + 2 * kB + 7, expected.begin() + 2 * kB + 10, 0xAB);
  std::fill(expected.begin() + 2 * kB + 100, expected.begin() + 2 * kB + 103, 0xAB);
  expected[50] = expected[70100] = expected[2 * kB + 11] = expected[2 * kB + 50] = 0xCD;
  EXPECT_EQ(ReadFileBytes(dir.File("f")), expected);
}

// A file another writer cut short under the cache: the joined span is no
// longer all on disk, so its runs go out one by one and the rest of the span
// reads as the zero bytes of a gap, not as whatever the scratch held.
TEST(File, RunsOfASpanCutShortByAnotherWriterGoOutOneByOne) {
  TempDir dir;
  const Bytes content = Counting(1000);
  WriteFileBytes(dir.File("f"), content);
  rtl::File f;
  f.Open(dir.File("f"));
  const uint8_t ours[3] = {0xA1, 0xA2, 0xA3};
  f.Seek(10);
  f.Write(ours, 3);
  f.Seek(900);
  f.Write(ours, 3);
  std::filesystem::resize_file(dir.File("f"), 500);
  f.Close();
  Bytes expected(content.begin(), content.begin() + 500);
  expected.resize(903, 0);
  std::copy(ours, ours + 3, expected.begin() + 10);
  std::copy(ours, ours + 3, expected.begin() + 900);
  EXPECT_EQ(ReadFileBytes(dir.File("f")), expected);
}

// The cache against a plain in-memory file: many short random sequences of
// Seek, Read, Write and Close-and-reopen, with positions clustered on and
// next to block edges, past the end and a little after the last write, over
// files of 0 to 3 blocks. Every
// read, the size and position after every call, and the file on disk after
// every Close are compared. PATCHER_SEED replays a run.
class CacheModel {
 public:
  CacheModel(const std::string& path, uint32_t seed) : path_(path), random_(seed), patchLike_(seed % 3 == 0) {
    const uint64_t sizes[] = {0, kB - 1, kB, kB + 3, 2 * kB + 1, 3 * kB, Pick(3 * kB)};
    model_ = Noise(sizes[random_() % std::size(sizes)]);
    WriteFileBytes(path_, model_);
    file_.Open(path_);
  }

  void Step() {
    switch (random_() % 8) {
      case 0:
      case 1: SeekTo(Position()); break;
      case 2:
      case 3: ReadSome(); break;
      case 4:
      case 5:
      case 6: WriteSome(); break;
      default: Reopen(); break;
    }
    ASSERT_EQ(file_.Size(), model_.size());
    ASSERT_EQ(file_.Position(), pos_);
  }
  void Finish() {
    file_.Close();
    ASSERT_EQ(ReadFileBytes(path_), model_);
  }

 private:
  static constexpr uint64_t kB = rtl::File::kBlockSize;

  uint64_t Pick(uint64_t n) { return n ? random_() % n : 0; }
  Bytes Noise(size_t n) {
    Bytes b(n + 8);
    uint64_t x = random_() | 1;
    for (size_t i = 0; i < n; i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(&b[i], &x, 8);
    }
    b.resize(n);
    return b;
  }
  // On or next to a block edge, anywhere in the file, past its end, or a
  // little after the last write, as a patch's records often lie (the
  // write-back joins runs that close together).
  uint64_t Position() {
    // A third of the sequences mostly go on up the file, as a patch's
    // records do (the cache streams those out as it goes).
    if (patchLike_ && random_() % 4) return lastWriteEnd_ + Pick(5000);
    const int64_t edges[] = {0, 1, -1, 3, -3};
    switch (random_() % 5) {
      case 3:
      case 4: return lastWriteEnd_ + 1 + Pick(5000);
      case 0: {
        const int64_t at = static_cast<int64_t>(Pick(5) * kB) + edges[Pick(5)];
        return static_cast<uint64_t>(std::max<int64_t>(at, 0));
      }
      case 1: return Pick(model_.size() + 1);
      default: return model_.size() + Pick(kB + 10);
    }
  }
  size_t Count() {
    const size_t small[] = {0, 1, 2, 3, 4, 9};
    return random_() % 3 ? small[Pick(6)] : static_cast<size_t>(Pick(2 * kB + 7));
  }
  void SeekTo(uint64_t at) {
    file_.Seek(at);
    pos_ = at;
  }
  void ReadSome() {
    const size_t n = Count();
    Bytes got(n);
    if (pos_ + n > model_.size()) {
      ASSERT_EQ(CodeOf([&] { file_.Read(got.data(), n); }), 100) << "read " << n << " at " << pos_;
      SeekTo(pos_);  // where a failed read leaves the position is not promised
      return;
    }
    file_.Read(got.data(), n);
    ASSERT_TRUE(std::equal(got.begin(), got.end(), model_.begin() + pos_)) << "read " << n << " at " << pos_;
    pos_ += n;
  }
  void WriteSome() {
    const Bytes data = Noise(Count());
    file_.Write(data.data(), data.size());
    if (!data.empty() && model_.size() < pos_ + data.size()) model_.resize(pos_ + data.size(), 0);
    std::copy(data.begin(), data.end(), model_.begin() + pos_);
    pos_ += data.size();
    lastWriteEnd_ = pos_;
  }
  void Reopen() {
    file_.Close();
    ASSERT_EQ(ReadFileBytes(path_), model_);
    file_.Open(path_);
    pos_ = 0;
  }

  std::string path_;
  std::mt19937 random_;
  bool patchLike_;
  Bytes model_;
  rtl::File file_;
  uint64_t pos_ = 0;
  uint64_t lastWriteEnd_ = 0;
};

// Restores the cache's sizes when it goes.
struct TunedFile {
  explicit TunedFile(rtl::File::Tuning tuning) : before(rtl::File::Tune(tuning)) {}
  ~TunedFile() { rtl::File::Tune(before); }
  rtl::File::Tuning before;
};

TEST(File, MatchesAPlainFileUnderRandomSequences) {
  TempDir dir;
  const std::vector<uint32_t> seeds = ipsfix::Seeds(20261222u, 2000);
  // The program's sizes, none of the two ways, and sizes that small files
  // reach: large writes from 8 or 16 KiB, streaming from the second dirty
  // block on.
  const rtl::File::Tuning program = rtl::File::Tune({});
  rtl::File::Tune(program);
  const rtl::File::Tuning tunings[] = {program, {1 << 30, 1 << 20}, {8192, 1}, {1 << 30, 1}, {16384, 1}};
  size_t joining = 0, direct = 0, streamed = 0;  // sequences that took each way
  for (const uint32_t seed : seeds) {
    SCOPED_TRACE("PATCHER_SEED=" + std::to_string(seed));
    const TunedFile tuned(tunings[seed / 3 % std::size(tunings)]);
    const rtl::File::Paths before = rtl::File::Taken();
    CacheModel model(dir.File("f"), seed);
    for (int step = 0; step < 32 && !HasFatalFailure(); ++step) model.Step();
    if (HasFatalFailure()) return;
    model.Finish();
    if (HasFatalFailure()) return;
    const rtl::File::Paths& after = rtl::File::Taken();
    joining += after.joined > before.joined;
    direct += after.direct > before.direct;
    streamed += after.streamed > before.streamed;
  }
  std::printf("of %zu sequences, %zu joined runs, %zu wrote straight to disk, %zu streamed\n", seeds.size(), joining,
              direct, streamed);
  if (seeds.size() > 1) {
    EXPECT_GE(joining * 3, seeds.size()) << "too few sequences take the joined write-back";
    EXPECT_GE(direct * 10, seeds.size()) << "too few sequences write straight to disk";
    EXPECT_GE(streamed * 10, seeds.size()) << "too few sequences stream their write-back";
  }
}

#ifdef _WIN32
TEST(File, HeldOpenWithoutSharingIsError32) {
  TempDir dir;
  WriteFileBytes(dir.File("held"), {1});
  HANDLE held =
      CreateFileA(dir.File("held").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  rtl::File f;
  const int code = CodeOf([&] { f.Open(dir.File("held")); });
  CloseHandle(held);
  EXPECT_EQ(code, 32);
  EXPECT_EQ(rtl::IoErrorText(code), "I/O error 32");
}
#endif

}  // namespace
