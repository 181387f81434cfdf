// The xmrender program itself: exit codes, the usage text, --info, the summary
// line, and a WAV on stdout (a pipe: the size is counted first) equal to one
// written to a file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/xm/test_songs.h"

namespace {

struct Outcome {
  int code;
  std::string out;
};

// Runs "xmrender arguments" through the shell, after `shell` when given.
Outcome Execute(const std::string& arguments, const std::string& shell = "") {
  const std::string command = shell + std::string(XMRENDER_PATH) + " " + arguments + " 2>&1";
  Outcome run{-1, {}};
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, got);
  int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Slurp(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
    std::fclose(f);
  }
  return bytes;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

class XmrenderCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir);
    Write(song, playertest::TestSong(40, 2, 1));
    auto bad = playertest::TestSong(40);
    bad[68] = 0;  // no channels
    Write(rejected, bad);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // A folder of this process's own, so that two build trees' runs at once
  // keep apart.
  const std::string dir = ::testing::TempDir() + "xmrender_cli_" + std::to_string(::getpid()) + "/";
  const std::string song = dir + "cli_song.xm", rejected = dir + "cli_rejected.xm", wav = dir + "cli_out.wav";
};

TEST_F(XmrenderCliTest, ExitCodesAndMessages) {
  // A file size limit with its signal ignored: writes past it fail as on a full disk.
  const std::string fullDisk = "trap '' XFSZ; ulimit -f 20; ";
  const struct {
    std::string arguments;
    int code;
    const char* says;
    std::string shell = "";
  } cases[] = {
      {"", 2, "usage: xmrender"},
      {"--help", 0, "usage: xmrender"},
      {"--version", 0, "xmrender 1.0.2\n"},
      {"--seconds x " + song + " " + wav, 2, "usage: xmrender"},
      {"--seconds -1 " + song + " " + wav, 2, "--seconds -1: give a number of seconds from 0 to 22369"},
      {"--seconds 1 --seconds 2 " + song + " " + wav, 2, "--seconds given twice"},
      {"--frobnicate " + song + " " + wav, 2, "unknown option --frobnicate"},
      {song, 2, "missing OUT.wav"},
      {rejected + " " + wav, 1, "rejected: "},
      {song + " " + song, 2, "the output is the module itself"},
      {dir + "no_such.xm " + wav, 1, "cannot read: no such file"},
      {dir + " " + wav, 1, "cannot read: it is a folder, not a file"},
      {song + " " + dir + "no_such_folder/out.wav", 1, "cannot create: there is no folder"},
      {song + " " + dir, 1, "cannot create: it is a folder"},
      {"--seconds 10 " + song + " " + wav, 1, "cannot write: ", fullDisk},
      {"--loops 1x " + song + " " + wav, 2, "--loops 1x: give a count of repeats from 0 to 1000"},
      {"--info " + song, 0,
       "title: test module\ntracker: xm_writer\n"
       "channels: 2\npatterns: 1\ninstruments: 1\nsong length: 2\nrestart: 1\ntempo: 1\nBPM: 125\n"
       "frequency table: linear\n"
       // Two orders of 40 rows of 960 frames, back to the second.
       "time: 0:01.600 (the song once, up to where it repeats)\nloop: from 0:00.800\n"},
  };
  const std::string songBytes = Slurp(song);
  for (const auto& c : cases) {
    SCOPED_TRACE("xmrender " + c.arguments);
    std::remove(wav.c_str());
    Outcome run = Execute(c.arguments, c.shell);
    EXPECT_EQ(run.code, c.code) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    if (c.code != 0) {
      std::FILE* left = std::fopen(wav.c_str(), "rb");
      EXPECT_EQ(left, nullptr) << "a failed run leaves no output file";
      if (left != nullptr) std::fclose(left);
    }
    EXPECT_EQ(Slurp(song), songBytes) << "the module is never written over";
  }
  // A failed render keeps the file it would have replaced.
  ASSERT_EQ(Execute("--seconds 1 " + song + " " + wav).code, 0);
  const std::string before = Slurp(wav);
  EXPECT_EQ(Execute("--seconds 10 " + song + " " + wav, fullDisk).code, 1);
  EXPECT_EQ(Slurp(wav), before);
  std::remove(wav.c_str());
}

// One line on stderr says how long the render is, how loud, and how it ended.
TEST_F(XmrenderCliTest, SaysWhatItRendered) {
  const struct {
    std::string options;
    std::string says;
    uint64_t frames;
  } cases[] = {
      {"", "0:01.600 rendered, peak -13.2 dBFS: the song once, up to where it loops back to 0:00.800", 76800},
      {"--loops 3", "0:04.000 rendered, peak -13.2 dBFS: the song and 3 repeats of its loop from 0:00.800", 192000},
      {"--loops 3 --seconds 2", "0:02.005 rendered, peak -13.2 dBFS: hit the cap of 0:02.005 before the song's end",
       94 * 1024},
      {"--stop-at-end", "0:01.579 rendered, peak -13.2 dBFS: the song ended at the start of its order list's last row",
       74 * 1024},
      {"--seconds 1", "0:01.003 rendered, peak -13.2 dBFS: the length asked for", 47 * 1024},
      {"-q", "", 76800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("xmrender " + c.options);
    Outcome run = Execute(c.options + " " + song + " " + wav);
    EXPECT_EQ(run.code, 0);
    if (c.says.empty()) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_EQ(run.out.rfind("xmrender: " + wav + ": " + c.says, 0), 0u) << run.out;
      EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line";
    }
    EXPECT_EQ(Slurp(wav).size(), 44 + 4 * c.frames);
  }
  std::remove(wav.c_str());
}

TEST_F(XmrenderCliTest, StdoutCarriesTheSameWavAsAFile) {
  for (const char* options : {"--stop-at-end", "--seconds 3", "", "--loops 2"}) {
    SCOPED_TRACE(options);
    ASSERT_EQ(Execute(std::string(options) + " " + song + " " + wav).code, 0);
    const std::string file = Slurp(wav);
    Outcome piped = Execute(std::string(options) + " -q " + song + " -");
    ASSERT_EQ(piped.code, 0);
    ASSERT_GT(file.size(), 44u);
    EXPECT_TRUE(piped.out == file) << "sizes " << piped.out.size() << " and " << file.size();
    // The module from a pipe, which tells no length, reads in growing steps.
    Outcome fromPipe = Execute(std::string(options) + " -q /dev/stdin -", "cat " + song + " | ");
    ASSERT_EQ(fromPipe.code, 0) << fromPipe.out;
    EXPECT_TRUE(fromPipe.out == file) << "sizes " << fromPipe.out.size() << " and " << file.size();
  }
  std::remove(wav.c_str());
}

}  // namespace
