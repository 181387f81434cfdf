// The tools cut off by real signals at random instants: whatever instant it
// comes, the output is there whole or not at all (or as it was before), the
// user's file is the original or the patched one, nothing of ours is left
// beside the output or in the temporary folder, and the run ends as the
// signal ends a program. After SIGKILL a new output leaves nothing, and what
// a killed run could not clear, the next run does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/xm/test_songs.h"
#include "tests/unit/stubsmith/fixtures.h"

// Runs the stubsmith and xmrender programs as child processes, sends each a signal after a random
// delay and judges the files it leaves. The fixture builds the inputs and reference outputs in a
// folder of its own; Start launches a program there and Wait collects how it ended. The first test
// goes through a table of cases, each with a step that resets its files and a check that is told
// whether the run finished. The second kills without warning, then looks for leftovers at once or
// after one complete run. Both rely on Ours to find temporaries.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before a child is started on the file.
void Put(const fs::path& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

// A file that can't be opened reads as empty, so callers that must tell absent from empty ask
// fs::exists as well.
Bytes Get(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Starts argv with TMPDIR set, its messages into log (shown on failure).
pid_t Start(const std::vector<std::string>& argv, const fs::path& tmp, const fs::path& log) {
  // This is the child's whole environment; nothing is inherited from the test's own.
  std::vector<std::string> env = {"TMPDIR=" + tmp.string(), "PATH=/usr/bin:/bin"};
  // These arrays only point into the strings of argv and env, which must stay alive and unchanged
  // until the spawn call returns. Each array ends with a null pointer, as exec requires.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the order they are added: output must be opened on 1 before 2 is made a
  // copy of it. O_TRUNC makes the log hold the latest run only.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Returns the raw wait status, because callers must tell an exit code from death by a signal.
int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// What a run left in the folder that is ours: temporaries beside an output,
// private folders in the temporary one.
std::vector<std::string> Ours(const fs::path& work, const fs::path& tmp) {
  std::vector<std::string> left;
  // Only names containing ".tmp-" count in the work folder, where inputs and outputs live too. The
  // temporary folder is the children's alone, so anything found in it counts.
  for (const auto& e : fs::directory_iterator(work))
    if (e.path().filename().string().find(".tmp-") != std::string::npos) left.push_back(e.path().string());
  for (const auto& e : fs::directory_iterator(tmp)) left.push_back(e.path().string());
  return left;
}

struct Case {
  const char* what;
  std::vector<std::string> argv;
  std::function<void()> before;  // puts the files as they are before each run
  // What the files must be after a run that was cut off (done: it ended by
  // itself first).
  std::function<void(bool done)> check;
};

class InterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder left by an earlier process with the same id would otherwise bring its files into
    // this run.
    fs::remove_all(dir_);
    fs::create_directories(work_);
    fs::create_directories(tmp_);
    original_ = stubsmith::testing::RandomBytes(8 << 20, 17);
    modified_ = original_;
    // Flips bits in every 997th byte from offset 5 on (5, 1002, 1999 and so forth). XOR with a
    // nonzero value always changes the byte, so the two files differ all along their 8 MiB.
    for (size_t i = 5; i < modified_.size(); i += 997) modified_[i] ^= 0x5A;
    Put(work_ / "orig.bin", original_);
    Put(work_ / "mod.bin", modified_);
    Put(work_ / "patcher.exe", stubsmith::testing::BuildStub());
    Put(work_ / "song.xm", playertest::TestSong(64, 4, 1));
    ASSERT_EQ(Run({STUBSMITH_PATH, "diff", P("orig.bin"), P("mod.bin"), "-o", P("p.ips")}), 0);
    // Only the output's name differs from the command above; the .bps case applies this one.
    ASSERT_EQ(Run({STUBSMITH_PATH, "diff", P("orig.bin"), P("mod.bin"), "-o", P("p.bps")}), 0);
    ASSERT_EQ(Run({STUBSMITH_PATH, "make", "--ips", P("p.ips"), "-o", P("Fix.exe"), "--stub", P("patcher.exe")}), 0);
    // Serves as the expected output of both diff and extract.
    patch_ = Get(work_ / "p.ips");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const std::string& name) const { return (work_ / name).string(); }
  // Gives -1 when a signal ended the program, which no exit code can equal, so comparing with 0
  // catches crashes too.
  int Run(const std::vector<std::string>& argv) {
    const int status = Wait(Start(argv, tmp_, dir_ / "log"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Log() const {
    std::ifstream in(dir_ / "log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The process id keeps test processes running side by side apart. dir_ must be declared before
  // work_ and tmp_, since members are initialised in this order. The log lies directly in dir_,
  // outside both folders that Ours searches.
  const fs::path dir_ = fs::temp_directory_path() / ("tools_interrupt_" + std::to_string(getpid()));
  const fs::path work_ = dir_ / "work", tmp_ = dir_ / "tmp";
  Bytes original_, modified_, patch_;
};

TEST_F(InterruptTest, EverySignalLeavesOldOrNewAndNothingOfOurs) {
  // The printed seed brings back the same random factors, but not the same instants: those also
  // depend on the measured time and on scheduling.
  const unsigned seed = std::random_device{}();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  // An output that is new, or one that replaces a file of its kind: after a
  // cut-off run, absent or as it was, or complete.
  const auto oldOrNew = [&](const std::string& name, std::optional<Bytes> old, const Bytes& made) {
    // name, old and made are copied because they are parameters of the outer lambda and are gone
    // by the time the check runs.
    return [&, name, old, made](bool done) {
      const bool there = fs::exists(work_ / name);
      if (done) {
        EXPECT_TRUE(there && Get(work_ / name) == made) << name << " complete after a run that ended";
      } else if (there) {
        const Bytes now = Get(work_ / name);
        EXPECT_TRUE(now == made || (old && now == *old)) << name << " is neither the old nor the new one";
      } else {
        // Absence is fine only if there was no file before the run.
        EXPECT_FALSE(old) << name << " was removed";
      }
    };
  };
  // The header and end mark of an IPS patch without records. diff replaces it without being asked,
  // while the apply case passes --overwrite.
  const Bytes oldPatch = {'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F'};
  int rolledBack = 0;
  // The case below passes the same --date, so its output can be compared with this one byte for
  // byte.
  ASSERT_EQ(Run({STUBSMITH_PATH, "make", "--ips", P("p.ips"), "-o", P("ref.exe"), "--stub", P("patcher.exe"),
                 "--original", P("orig.bin"), "--date", "02/24/2018 21:9:24"}),
            0)
      << Log();
  const Bytes verifiedCopy = Get(work_ / "ref.exe");
  ASSERT_EQ(Run({XMRENDER_PATH, "-q", "--seconds", "120", P("song.xm"), P("ref.wav")}), 0) << Log();
  const Bytes render = Get(work_ / "ref.wav");
  std::vector<Case> cases = {
      {"diff -o, new",
       {STUBSMITH_PATH, "diff", P("orig.bin"), P("mod.bin"), "-o", P("out.ips")},
       [&] { fs::remove(work_ / "out.ips"); },
       oldOrNew("out.ips", std::nullopt, patch_)},
      {"diff -o, over a patch",
       {STUBSMITH_PATH, "diff", P("orig.bin"), P("mod.bin"), "-o", P("out.ips")},
       [&] { Put(work_ / "out.ips", oldPatch); },
       oldOrNew("out.ips", oldPatch, patch_)},
      {"make --original",
       {STUBSMITH_PATH, "make", "--ips", P("p.ips"), "-o", P("V.exe"), "--stub", P("patcher.exe"), "--original",
        P("orig.bin"), "--date", "02/24/2018 21:9:24"},
       [&] { fs::remove(work_ / "V.exe"); },
       oldOrNew("V.exe", std::nullopt, verifiedCopy)},
      {"extract -o",
       {STUBSMITH_PATH, "extract", P("Fix.exe"), "-o", P("out.ips")},
       [&] { fs::remove(work_ / "out.ips"); },
       oldOrNew("out.ips", std::nullopt, patch_)},
      {"apply -o",
       {STUBSMITH_PATH, "apply", P("p.ips"), P("orig.bin"), "-o", P("out.bin")},
       [&] { fs::remove(work_ / "out.bin"); },
       oldOrNew("out.bin", std::nullopt, modified_)},
      {"apply -o, over a file",
       {STUBSMITH_PATH, "apply", P("p.ips"), P("orig.bin"), "-o", P("out.bin"), "--overwrite"},
       [&] { Put(work_ / "out.bin", oldPatch); },
       oldOrNew("out.bin", oldPatch, modified_)},
      {"apply in place",
       {STUBSMITH_PATH, "apply", P("p.ips"), P("t.bin")},
       [&] { Put(work_ / "t.bin", original_); },
       [&](bool done) {
         const Bytes now = Get(work_ / "t.bin");
         EXPECT_TRUE(now == modified_ || (!done && now == original_)) << "the target is half patched";
         EXPECT_FALSE(fs::exists(work_ / "t.bin_undo")) << "the journal stays";
         // Cut off in the apply walk, after the preview: put back.
         const std::string log = Log();
         // Adds 1 only if both messages are in the log: the first shows that the preview was
         // passed, the second that the target was put back.
         rolledBack += log.find("Status: file selected!") != std::string::npos &&
                       log.find("interrupted; " + P("t.bin") + " is unchanged") != std::string::npos;
       }},
      {"apply in place with --backup",
       {STUBSMITH_PATH, "apply", P("p.ips"), P("t.bin"), "--backup"},
       [&] {
         Put(work_ / "t.bin", original_);
         // Removed before each run, so a backup found afterwards was made by that run.
         fs::remove(work_ / "t.bin_backup");
       },
       [&](bool done) {
         const Bytes now = Get(work_ / "t.bin");
         EXPECT_TRUE(now == modified_ || (!done && now == original_)) << "the target is half patched";
         EXPECT_TRUE(!fs::exists(work_ / "t.bin_backup") || Get(work_ / "t.bin_backup") == original_)
             << "a backup is whole or not there";
         // Whenever the target is no longer the original, the backup must already exist: it has to
         // be in place before the target changes.
         EXPECT_TRUE(now == original_ || fs::exists(work_ / "t.bin_backup")) << "patched without its backup";
       }},
      {"apply .bps in place",
       {STUBSMITH_PATH, "apply", P("p.bps"), P("t.bin")},
       [&] { Put(work_ / "t.bin", original_); },
       [&](bool done) {
         const Bytes now = Get(work_ / "t.bin");
         EXPECT_TRUE(now == modified_ || (!done && now == original_)) << "the target is neither old nor new";
       }},
      {"verify", {STUBSMITH_PATH, "verify", P("p.ips"), P("orig.bin"), P("mod.bin")}, [] {}, [](bool) {}},
      {"xmrender",
       {XMRENDER_PATH, "-q", "--seconds", "120", P("song.xm"), P("out.wav")},
       [&] { fs::remove(work_ / "out.wav"); },
       oldOrNew("out.wav", std::nullopt, render)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    const auto start = std::chrono::steady_clock::now();
    // One undisturbed run comes first: it shows that the case works at all and measures the time
    // from which the delays are drawn.
    ASSERT_EQ(Run(c.argv), 0) << Log();
    const auto took = std::chrono::steady_clock::now() - start;
    c.check(true);
    int cut = 0;
    // Reset after the undisturbed run, so the number printed below belongs to this case's 12 runs.
    rolledBack = 0;
    for (int run = 0; run < 12; ++run) {
      c.before();
      // Runs 2, 5, 8 and 11 get SIGTERM, the other eight SIGINT.
      const int signal = run % 3 == 2 ? SIGTERM : SIGINT;
      // The delay reaches 1.2 times the measured run: for 100 ms it lies between 0 and 120 ms, so
      // some signals may come after the program has ended.
      const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(took) *
                         std::uniform_real_distribution<double>(0, 1.2)(random);
      const pid_t pid = Start(c.argv, tmp_, dir_ / "log");
      std::this_thread::sleep_for(delay);
      // A child that has already ended keeps its process id until Wait collects it, so a late
      // signal can't reach another process.
      kill(pid, signal);
      const int status = Wait(pid);
      const bool done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      // Any other ending fails, including a nonzero exit code: a program that is cut off must die
      // of the very signal it was sent.
      EXPECT_TRUE(done || (WIFSIGNALED(status) && WTERMSIG(status) == signal))
          << "status " << status << " after signal " << signal << " at " << delay.count() << " us\n"
          << Log();
      cut += !done;
      c.check(done);
      EXPECT_EQ(Ours(work_, tmp_), std::vector<std::string>())
          << "after signal " << signal << " at " << delay.count() << " us";
    }
    // Printed for the reader and not asserted, so a case in which no run was cut off still passes.
    std::printf("%s: %d of 12 runs cut off%s, in a run of %lld ms\n", c.what, cut,
                rolledBack ? (" (" + std::to_string(rolledBack) + " in the apply walk, put back)").c_str() : "",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  }
}

// SIGKILL, which nothing can catch: a new output was never named, so
// nothing is left; a temporary that had to be named (the copy apply -o
// patches, make's private folder) is cleared by the next run.
TEST_F(InterruptTest, AfterSigkillTheNextRunClearsWhatWasLeft) {
  const unsigned seed = std::random_device{}();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  const std::vector<std::string> leavesNothing[] = {
      {STUBSMITH_PATH, "diff", P("orig.bin"), P("mod.bin"), "-o", P("new.ips")},
      {XMRENDER_PATH, "-q", "--seconds", "120", P("song.xm"), P("new.wav")},
  };
  for (const auto& argv : leavesNothing) {
    // For xmrender argv[1] is "-q", so that is what a failure message shows.
    SCOPED_TRACE(argv[1]);
    for (int run = 0; run < 8; ++run) {
      fs::remove(work_ / "new.ips");
      fs::remove(work_ / "new.wav");
      const pid_t pid = Start(argv, tmp_, dir_ / "log");
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random)));
      kill(pid, SIGKILL);
      // The status is ignored, as the run may have finished before the kill; only leftovers are
      // judged here, not the output's content.
      Wait(pid);
      EXPECT_EQ(Ours(work_, tmp_), std::vector<std::string>());
    }
  }
  const std::vector<std::string> leavesATemporary[] = {
      {STUBSMITH_PATH, "apply", P("p.ips"), P("orig.bin"), "-o", P("out.bin"), "--overwrite"},
      {STUBSMITH_PATH, "make", "--ips", P("p.ips"), "-o", P("V.exe"), "--stub", P("patcher.exe"), "--original",
       P("orig.bin"), "--overwrite"},
  };
  for (const auto& argv : leavesATemporary) {
    SCOPED_TRACE(argv[1]);
    // Nothing is cleared between these kills, so what they leave may pile up, and the single
    // complete run below has to remove all of it.
    for (int run = 0; run < 6; ++run) {
      const pid_t pid = Start(argv, tmp_, dir_ / "log");
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60000)(random)));
      kill(pid, SIGKILL);
      Wait(pid);
    }
    ASSERT_EQ(Run(argv), 0) << Log();
    EXPECT_EQ(Ours(work_, tmp_), std::vector<std::string>()) << "the next run clears a killed run's temporaries";
  }
}

}  // namespace
