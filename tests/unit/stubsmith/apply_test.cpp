// apply and verify: the program's own passes, run natively on the files of
// the diff shapes, checked against the tests' one model of applying a patch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "patch/ips/ips_format.h"
#include "tests/fixtures/ips/file_guards.h"
#include "tests/fixtures/ips/ips_model.h"
#include "tests/fixtures/ips/ips_writer.h"
#include "tests/unit/stubsmith/cli_fixture.h"

namespace stubsmith {
namespace {

using testing::CliTest;
using testing::CommandCase;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(CliTest, ApplyAndVerifyRoundTripEveryDiffShape) {
  for (const testing::DiffShape& s : testing::DiffShapes()) {
    SCOPED_TRACE(s.name);
    Bytes original = testing::RandomBytes(s.size, 11);
    s.before(original);
    Bytes modified = original;
    s.change(modified);
    Write("orig.bin", original);
    Write("mod.bin", modified);
    ASSERT_EQ(Run("diff", {P("orig.bin"), P("mod.bin"), "-o", P("p.ips")}), kExitOk) << err_;
    ASSERT_EQ(Run("make", {"--ips", P("p.ips"), "-o", P("Fix.exe"), "--stub", P("patcher.exe")}), kExitOk) << err_;
    EXPECT_EQ(Run("verify", {P("Fix.exe"), P("orig.bin"), P("mod.bin")}), kExitOk) << err_;
    EXPECT_EQ(Run("verify", {P("p.ips"), P("orig.bin"), P("mod.bin")}), kExitOk) << err_;
    ASSERT_EQ(Run("apply", {P("Fix.exe"), P("orig.bin"), "-o", P("out.bin"), "--overwrite"}), kExitOk) << err_;
    EXPECT_TRUE(Read("out.bin") == modified);
    EXPECT_TRUE(Read("orig.bin") == original) << "-o leaves the target alone";
  }
}

TEST_F(CliTest, ApplyPatchesInPlaceAndSaysWhatTheProgramShows) {
  // Plain, run, overlapping and past-the-end records, and a run of count 0
  // past the end, which writes nothing and does not grow the file.
  const Bytes patch = ipsfix::IpsWriter()
                          .Plain(0, {'A', 'B'})
                          .Run(0x10, 3, 0xFF)
                          .Plain(1, {'Z'})
                          .Plain(0x40, {1, 2})
                          .Run(100, 0, 7)
                          .Patch();
  const Bytes original = testing::RandomBytes(50, 5);
  Write("fix.ips", patch);
  Write("t.bin", original);
  ASSERT_EQ(Run("apply", {P("fix.ips"), P("t.bin"), "--backup"}), kExitOk) << err_;
  ipsfix::ModelResult model = ipsfix::ModelApply(patch, original);
  EXPECT_EQ(Read("t.bin"), model.target);
  EXPECT_EQ(Read("t.bin").size(), 0x42u);
  EXPECT_EQ(Read("t.bin_backup"), original);
  EXPECT_EQ(err_,
            "stubsmith apply: Status: file selected!\n"
            "stubsmith apply: the program shows: Backup copy of the file: t.bin_backup\n"
            "stubsmith apply: Status: done!\n"
            "stubsmith apply: the program shows: Operation completed!\n");
  EXPECT_EQ(out_, "patched " + P("t.bin") + "\n");
  EXPECT_FALSE(fs::exists(P("fix.ips_backup")));
}

TEST_F(CliTest, ApplyAndVerifyRefuseWhatTheProgramWouldNotDo) {
  Write("t.bin", {1, 2, 3});
  Write("cut.ips", ipsfix::IpsWriter().Plain(1, {5, 6, 7}).Patch(false));
  Write("two.bin", {1, 0x42, 3});
  Write("long.bin", {1, 0x42, 3, 4});
  Write("other.bin", {9, 0x42, 3});
  const std::string longName = "the-new-version-of-the-file-with-a-long-name-as-releases-have.bin";
  Write(longName, {9, 0x42, 3});
  // clang-format off
  const CommandCase cases[] = {
      {"cut patch", "apply", {P("cut.ips"), P("t.bin")}, kExitBadInput,
       "the program stops here with its error report: End of file (the patch has no terminator"},
      {"cut patch to a copy", "apply", {P("cut.ips"), P("t.bin"), "-o", P("out.bin")}, kExitBadInput,
       "out.bin was not written"},
      {"plain program", "apply", {P("patcher.exe"), P("t.bin")}, kExitBadInput, "is the plain program without a patch"},
      {"missing target", "apply", {P("patch.ips"), P("none.bin")}, kExitBadInput, "none.bin: no such file"},
      {"backup of a copy", "apply", {P("patch.ips"), P("t.bin"), "-o", P("out.bin"), "--backup"}, kExitBadUsage,
       "--backup has nothing to do with -o"},
      {"output over the target", "apply", {P("patch.ips"), P("t.bin"), "-o", P("t.bin")}, kExitBadUsage,
       "is also an input"},
      // The passes read an .ips where it is: as its own target it is the program.
      {"the patch as its target", "apply", {P("patch.ips"), P("patch.ips")}, kExitBadInput,
       "the program leaves the file alone: This file is the patch program itself."},
      {"verify: a byte differs", "verify", {P("patch.ips"), P("t.bin"), P("other.bin")}, kExitBadInput,
       "differs at offset 0x0: 0x01 where other.bin has 0x09"},
      {"verify: a byte differs from a long name's", "verify", {P("patch.ips"), P("t.bin"), P(longName)}, kExitBadInput,
       "0x01 where " + longName + " has 0x09"},
      {"verify: sizes differ", "verify", {P("patch.ips"), P("t.bin"), P("long.bin")}, kExitBadInput,
       "is 3 bytes, " + P("long.bin") + " 4 bytes (they differ from offset 0x3 on)"},
  };
  for (const CommandCase& c : cases) {
    EXPECT_EQ(Run(c.command, c.words), c.code) << c.what << ": " << err_;
    EXPECT_TRUE(Contains(err_, c.message)) << c.what << ": " << err_;
    EXPECT_EQ(Read("t.bin"), (Bytes{1, 2, 3})) << c.what;
    EXPECT_FALSE(fs::exists(P("out.bin"))) << c.what;
  }
  EXPECT_EQ(Run("verify", {P("patch.ips"), P("t.bin"), P("two.bin")}), kExitOk) << err_;
  EXPECT_EQ(Read("t.bin"), (Bytes{1, 2, 3})) << "verify changes nothing";
  EXPECT_EQ(Read("patch.ips"), ipsfix::IpsWriter().Plain(1, {0x42}).Patch());
}
// clang-format on

// The files of the folder whose names start with prefix: what a run left.
std::vector<std::string> Named(const fs::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// In place, -o and --backup where the world is not a clean folder: every
// failure says its cause and exits 1, nothing half made is left, and no
// backup is ever replaced.
TEST_F(CliTest, ApplyReportsEveryFailureAndLosesNothing) {
  const Bytes patch = ipsfix::IpsWriter().Plain(1, {0x42}).Run(199990, 20000, 0x77).Patch();
  const Bytes original = testing::RandomBytes(200000, 3);
  const Bytes once = ipsfix::ModelApply(patch, original).target;
  Write("grow.ips", patch);
  Write("t.bin", original);
  fs::create_directory(P("small"));
  fs::create_directory(P("outdir"));
#ifdef _WIN32
  // Under Wine the flags and mounts go through "start /unix", which does not
  // always wait for them; the shell scenarios cover those cases there.
  const bool guards = false;
#else
  const bool guards = true;
#endif
  std::optional<ipsfix::SmallDisk> disk;
  if (guards) disk.emplace(P("small"), 160 * 1024);
  std::optional<ipsfix::ReadOnlyFile> readOnly;
  std::optional<ipsfix::ClosedFolder> closed;
  struct Case {
    const char* what;
    std::function<bool()> setUp;  // false: cannot be set up here, skipped
    std::vector<std::string> words;
    int code;
    std::string said;
    std::string target;  // where the target of the case lies
    Bytes after;
  };
  const Case cases[] = {
      {"first backup",
       [] { return true; },
       {P("grow.ips"), P("t.bin"), "--backup"},
       kExitOk,
       "the program shows: Backup copy of the file: t.bin_backup\n",
       "t.bin",
       once},
      {"second backup beside the first",
       [&] { return true; },
       {P("patch.ips"), P("t.bin"), "--backup"},
       kExitOk,
       "the program shows: Backup copy of the file: t.bin_backup2\n",
       "t.bin",
       ipsfix::ModelApply(Read("patch.ips"), once).target},
      {"-o from a read-only target",
       [&] { return guards && readOnly.emplace(P("t.bin")).Ok(); },
       {P("grow.ips"), P("t.bin"), "-o", P("out.bin")},
       kExitOk,
       "",
       "t.bin",
       ipsfix::ModelApply(Read("patch.ips"), once).target},
      {"-o onto a folder",
       [&] { return readOnly.reset(), true; },
       {P("grow.ips"), P("t.bin"), "-o", P("outdir")},
       kExitBadInput,
       "cannot write " + P("outdir") + ": ",
       "t.bin",
       ipsfix::ModelApply(Read("patch.ips"), once).target},
      {"-o onto a full disk",
       [&] { return disk && disk->Ok(); },
       {P("grow.ips"), P("t.bin"), "-o", P("small/out.bin")},
       kExitBadInput,
       "cannot write " + P("small/out.bin") + ": cannot write a copy of it: No space left on device",
       "t.bin",
       ipsfix::ModelApply(Read("patch.ips"), once).target},
      {"in place, growing past a full disk",
       [&] { return disk && disk->Ok() && (Write("small/t.bin", Bytes(100000, 5)), true); },
       {P("grow.ips"), P("small/t.bin")},
       kExitBadInput,
       "Disk full; " + P("small/t.bin") + " is unchanged",
       "small/t.bin",
       Bytes(100000, 5)},
      {"no backup where none can be made: left alone",
       [&] { return guards && closed.emplace(dir_.string()).Ok(); },
       {P("patch.ips"), P("t.bin"), "--backup"},
       kExitBadInput,
       "Backup copy of the file t.bin_backup has not been created!\n"
       "stubsmith apply: the program asks: Patch the file without a backup copy? (answered No; --yes answers Yes)\n"
       "stubsmith apply: the program leaves the file alone: Patch the file without a backup copy?; " +
           P("t.bin") + " is unchanged",
       "t.bin",
       ipsfix::ModelApply(Read("patch.ips"), once).target},
      {"no backup where none can be made: --yes patches without",
       [&] { return closed.has_value(); },
       {P("patch.ips"), P("t.bin"), "--backup", "--yes"},
       kExitBadInput,
       "patched " + P("t.bin") + ", but no backup copy was made",
       "t.bin",
       ipsfix::ModelApply(Read("patch.ips"), ipsfix::ModelApply(Read("patch.ips"), once).target).target},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.setUp()) {
      std::printf("skipped: %s: cannot be set up here\n", c.what);
      continue;
    }
    EXPECT_EQ(Run("apply", c.words), c.code) << err_;
    EXPECT_TRUE(Contains(err_, c.said)) << err_;
    if (c.code != kExitOk) {
      EXPECT_TRUE(out_.empty()) << out_;
    }
    EXPECT_TRUE(Read(c.target) == c.after);
    EXPECT_TRUE(Named(dir_, "out.bin.tmp").empty() && Named(dir_ / "small", "out.bin").empty()) << "left behind";
  }
  closed.reset();
  EXPECT_TRUE(Read("t.bin_backup") == original) << "the first backup is the unpatched file";
  EXPECT_TRUE(Read("t.bin_backup2") == once);
  EXPECT_EQ(Named(dir_, "t.bin_backup"), (std::vector<std::string>{"t.bin_backup", "t.bin_backup2"}));
}

// What this process has read from files so far, by the kernel's count; -1
// where there is none.
int64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = -1;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// With -o, a verified copy judges TARGET as it is, before copying it: a file
// it refuses is neither copied nor read (a wrong size decides), and its
// question is asked once, not once more of the copy.
TEST_F(CliTest, ApplyToACopyJudgesTheTargetBeforeCopyingIt) {
  const Bytes original = testing::RandomBytes(2000, 9);
  Write("orig.bin", original);
  Write("p.ips", ipsfix::IpsWriter().Plain(5, {1, 2}).Patch());
  Write("result.bin", ipsfix::ModelApply(Read("p.ips"), original).target);
  Write("other.bin", Bytes(2000, 4));
  ASSERT_EQ(
      Run("make", {"--ips", P("p.ips"), "-o", P("Fix.exe"), "--stub", P("patcher.exe"), "--original", P("orig.bin")}),
      kExitOk)
      << err_;
  Write("big.bin", {});
  fs::resize_file(P("big.bin"), 64u << 20);
  const struct {
    const char* what;
    std::string target;
    std::vector<std::string> more;
    int code;
    std::string said;
  } cases[] = {
      {"a large file of another size", "big.bin", {}, kExitBadInput, "the program asks: This file is not the one"},
      {"the result", "result.bin", {}, kExitBadInput, "the program shows: This file is already patched."},
      // Patched as asked; its result is not the one the copy promises.
      {"another file, answered Yes",
       "other.bin",
       {"--yes"},
       kExitBadInput,
       "the program asks: This file is not the one"},
      {"the original", "orig.bin", {}, kExitOk, "Operation completed!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> words = {P("Fix.exe"), P(c.target), "-o", P("out.bin")};
    words.insert(words.end(), c.more.begin(), c.more.end());
    fs::remove(P("out.bin"));
    const int64_t before = BytesReadSoFar();
    EXPECT_EQ(Run("apply", words), c.code) << err_;
    const int64_t read = BytesReadSoFar() - before;
    EXPECT_EQ(Occurrences(err_, c.said), 1u) << err_;
    EXPECT_EQ(fs::exists(P("out.bin")), c.code == kExitOk);
    EXPECT_TRUE(Named(dir_, "out.bin.tmp").empty());
    if (c.target == "big.bin" && before >= 0) {
      EXPECT_LT(read, 1 << 20) << "the large file was read";
    }
  }
}

// A shipped copy is read up to its marker a chunk at a time, and no further:
// a marker across two chunks is found as one inside a chunk is.
TEST_F(CliTest, ApplyFindsAShippedCopysMarkerAcrossReadChunks) {
  const Bytes patch = ipsfix::IpsWriter().Plain(2, {7, 8, 9}).Run(20, 4, 0xAA).Patch();
  const Bytes original = testing::RandomBytes(64, 2);
  for (size_t seam : {tools::kReadChunk, 2 * tools::kReadChunk})
    for (size_t marker = seam - ::patch::kMarkerSize; marker <= seam; ++marker) {
      SCOPED_TRACE(marker);
      Write("copy.exe", ipsfix::ProgramWithPatch(patch, marker + 4));
      Write("t.bin", original);
      ASSERT_EQ(Run("apply", {P("copy.exe"), P("t.bin")}), kExitOk) << err_;
      EXPECT_EQ(Read("t.bin"), ipsfix::ModelApply(patch, original).target);
    }
}

#ifndef _WIN32
// TMPDIR pointed elsewhere while the object lives.
class TempDirSetTo {
 public:
  explicit TempDirSetTo(const std::string& folder) {
    if (const char* was = std::getenv("TMPDIR")) was_ = was;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TempDirSetTo() { was_ ? setenv("TMPDIR", was_->c_str(), 1) : unsetenv("TMPDIR"); }

 private:
  std::optional<std::string> was_;
};

// bytes written into a FIFO by a thread of its own, as a shell pipe would;
// whoever opens it again meets its end at once (the thread keeps a writer
// coming) rather than waiting for one.
class Piped {
 public:
  Piped(const std::string& path, Bytes bytes) : path_(path) {
    mkfifo(path.c_str(), 0600);
    writer_ = std::thread([this, bytes = std::move(bytes)] {
      const int fd = open(path_.c_str(), O_WRONLY);  // waits for the reader
      for (size_t done = 0; fd >= 0 && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      if (fd >= 0) close(fd);
      written_ = true;
      while (!stop_) {
        if (const int again = open(path_.c_str(), O_WRONLY | O_NONBLOCK); again >= 0) close(again);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~Piped() {
    // A run that never read the pipe leaves the writer waiting: a reader of
    // our own lets it through.
    stop_ = true;
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    for (uint8_t drain[4096]; !written_ && fd >= 0;) {
      if (read(fd, drain, sizeof drain) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer_.join();
    if (fd >= 0) close(fd);
    unlink(path_.c_str());
  }

 private:
  std::string path_;
  std::atomic<bool> stop_ = false, written_ = false;
  std::thread writer_;
};

// The passes read an .ips where it is, as they read a shipped copy: apply,
// in place and with -o, makes nothing in the temporary folder for either,
// and runs where that folder cannot be written. Only a patch that comes
// through a pipe is put there (and goes with the run).
TEST_F(CliTest, ApplyReadsThePatchWhereItIs) {
  const Bytes patch = ipsfix::IpsWriter().Plain(3, {1, 2}).Run(40, 9, 0x7E).Patch();
  const Bytes original = testing::RandomBytes(100, 4);
  const Bytes result = ipsfix::ModelApply(patch, original).target;
  Write("p.ips", patch);
  Write("orig.bin", original);
  ASSERT_EQ(Run("make", {"--ips", P("p.ips"), "-o", P("Fix.exe"), "--stub", P("patcher.exe")}), kExitOk) << err_;
  fs::create_directory(P("tmp"));
  TempDirSetTo tmp(P("tmp"));
  for (const char* source : {"Fix.exe", "p.ips"}) {
    SCOPED_TRACE(source);
    const Bytes piped = Read(source);
    Write("t.bin", original);
    {
      Piped pipe(P("pipe"), piped);
      EXPECT_EQ(Run("apply", {P("pipe"), P("t.bin")}), kExitOk) << err_;
    }
    EXPECT_EQ(Read("t.bin"), result);
    EXPECT_TRUE(fs::is_empty(P("tmp"))) << "left behind";
  }
  ipsfix::ClosedFolder closed(P("tmp"));
  if (!closed.Ok()) GTEST_SKIP() << "skipped: no folder can be closed here (chattr +i)";
  for (const char* source : {"Fix.exe", "p.ips"}) {
    SCOPED_TRACE(source);
    Write("t.bin", original);
    EXPECT_EQ(Run("apply", {P(source), P("t.bin")}), kExitOk) << err_;
    EXPECT_EQ(Read("t.bin"), result);
    fs::remove(P("out.bin"));
    EXPECT_EQ(Run("apply", {P(source), P("orig.bin"), "-o", P("out.bin")}), kExitOk) << err_;
    EXPECT_EQ(Read("out.bin"), result);
  }
  EXPECT_EQ(Read("p.ips"), patch);
  // What comes through a pipe has nowhere to go: said, and nothing changed.
  Write("t.bin", original);
  {
    Piped pipe(P("pipe"), patch);
    EXPECT_EQ(Run("apply", {P("pipe"), P("t.bin")}), kExitBadInput);
  }
  EXPECT_TRUE(Contains(err_, "cannot write ")) << err_;
  EXPECT_EQ(Read("t.bin"), original);
}
#endif

}  // namespace
}  // namespace stubsmith
