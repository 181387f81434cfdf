// The apply pass on a device that fails: the tests' own FUSE file system
// (tests/fixtures/faultfs) fails the Nth write, every write from the Nth on,
// or the Nth flush. Whatever fails, the target is left as it was and the
// error says so; where even putting it back fails, the journal stays and the
// next choice of the file puts it back.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "patch/passes.h"
#include "patch/undo_journal.h"
#include "tests/fixtures/ips/ips_model.h"
#include "tests/fixtures/ips/ips_writer.h"
#include "tests/unit/patch/passes_fixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using ipsfix::Bytes;
using ipsfix::ReadFileBytes;
using ipsfix::WriteFileBytes;

#if !defined(_WIN32) && defined(PATCHER_FAULT_FS)

// fault_fs mounted on a folder of its own for the test's life.
class FaultyDevice {
 public:
  explicit FaultyDevice(std::string at) : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
    struct stat before;
    ::stat(at_.c_str(), &before);
    std::fflush(nullptr);
    child_ = fork();
    if (child_ == 0) {
      execl(PATCHER_FAULT_FS, PATCHER_FAULT_FS, at_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int wait = 0; wait < 250 && !mounted_; ++wait) {
      struct stat now;
      mounted_ = ::stat(at_.c_str(), &now) == 0 && now.st_dev != before.st_dev;
      if (!mounted_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      int status;
      if (!mounted_ && waitpid(child_, &status, WNOHANG) == child_) break;  // it could not mount
    }
  }
  ~FaultyDevice() {
    if (mounted_) std::system(("fusermount3 -u '" + at_ + "'").c_str());
    if (child_ > 0) {
      kill(child_, SIGTERM);
      waitpid(child_, nullptr, 0);
    }
  }
  bool Ok() const { return mounted_; }
  void Command(const std::string& line) const { std::ofstream(at_ + "/.control") << line << "\n"; }

 private:
  std::string at_;
  pid_t child_ = -1;
  bool mounted_ = false;
};

class FaultyDeviceTest : public patchtest::Passes {
 protected:
  void SetUp() override {
    Passes::SetUp();
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here: the failing device is not tested";
    device.emplace(dir.File("mnt"));
    if (!device->Ok()) GTEST_SKIP() << "fault_fs could not mount (no FUSE for this user?): not tested";
    target = dir.File("mnt/t.bin");
    tuning_ = rtl::File::Tune({256, 1});  // many write requests from one pass
  }
  void TearDown() override {
    rtl::File::Tune(tuning_);
    rtl::SetCurrentDir(startDir);
    device.reset();
    Passes::TearDown();
  }
  // The pass with "command" given to the device once Select file is done;
  // what the error said, empty when the pass went through.
  std::string ApplyWith(const std::string& command) {
    WriteFileBytes(target, original);
    host.log.clear();
    Preview();
    device->Command(command);
    std::string said;
    try {
      patch::RunApply(session, host);
    } catch (const rtl::IoError& e) {
      said = e.what();
    }
    device->Command("clear");
    return said;
  }
  std::vector<std::string> Beside() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("mnt")))
      names.push_back(entry.path().filename().string());
    return names;
  }

  std::optional<FaultyDevice> device;
  Bytes original = [] {
    Bytes b(300000);
    uint32_t x = 9;
    for (auto& v : b) v = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    return b;
  }();
  Bytes patch = [] {
    ipsfix::IpsWriter w;
    for (uint32_t at = 0; at < 300000; at += 7919) w.Plain(at, 40, static_cast<uint8_t>(at));
    return w.Plain(299990, 5000, 0x77).Run(1000, 3000, 0x55).Patch();
  }();
  Bytes patched = ipsfix::ModelApply(patch, original).target;

 private:
  rtl::File::Tuning tuning_{};
};

TEST_F(FaultyDeviceTest, AFailedWriteOrFlushLeavesTheTargetAsItWas) {
  Ship(patch);
  const std::string unchanged = rtl::IoErrorText(1000 + EIO) + ".\r\nThe file is unchanged.";
  // The flushes: the journal's and the target's.
  for (const auto& [what, least] : {std::pair<const char*, int>{"write", 10}, {"fsync", 2}}) {
    int failures = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(what) + " " + std::to_string(n));
      const std::string said = ApplyWith(std::string(what) + " " + std::to_string(n));
      if (said.empty()) {
        ASSERT_EQ(ReadFileBytes(target), patched);
        break;
      }
      ++failures;
      ASSERT_EQ(said, unchanged);
      ASSERT_EQ(ReadFileBytes(target), original);
      ASSERT_EQ(Beside(), std::vector<std::string>{"t.bin"});
    }
    EXPECT_GE(failures, least) << what << ": the pass made fewer requests than the test means to fail";
  }
}

TEST_F(FaultyDeviceTest, APutBackThatFailsTooIsDoneTheNextTimeTheFileIsChosen) {
  Ship(patch);
  // The journal's own writes go through (its head and ranges, its old
  // bytes in one chunk, its checksum); from the fifth request on, nothing
  // does, the put-back's writes included.
  const std::string said = ApplyWith("writes 5");
  ASSERT_EQ(said, rtl::IoErrorText(1000 + EIO) + ".\r\nThe file will be put back the next time it is chosen.");
  EXPECT_NE(ReadFileBytes(target), original);
  EXPECT_EQ(patch::JournalBeside(target), patch::JournalImage::Kind::Valid);
  host.log.clear();
  Preview();
  ASSERT_GE(host.log.size(), 2u);
  EXPECT_EQ(host.log[1], "message An interrupted patch of this file was undone.");
  EXPECT_EQ(ReadFileBytes(target), original);
  patch::RunApply(session, host);
  EXPECT_EQ(ReadFileBytes(target), patched);
  EXPECT_EQ(Beside(), std::vector<std::string>{"t.bin"});
}

#else

TEST(FaultyDeviceTest, NeedsFuse) {
#ifdef _WIN32
  GTEST_SKIP() << "the failing device is a FUSE file system: tested by the native build";
#else
  GTEST_SKIP() << "built without libfuse3 (scripts/bootstrap installs it): the failing device is not tested";
#endif
}

#endif

}  // namespace
