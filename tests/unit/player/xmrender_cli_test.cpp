// The xmrender program itself: exit codes, the usage text, --info, and a WAV
// on stdout (a pipe: the size is counted first) equal to one written to a file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/unit/player/test_songs.h"

namespace {

// What a run left behind: `code` is the exit status, or -1 when the pipe could not be opened or
// the program did not exit normally. `out` is what came through the pipe.
struct Outcome {
  int code;
  std::string out;
};

// Runs "xmrender arguments" through the shell, after `shell` when given.
Outcome Execute(const std::string& arguments, const std::string& shell = "") {
  // `shell` comes first in the same command line, so limits and traps it sets are inherited by
  // xmrender. Standard error joins the pipe, which lets the tests match error messages in `out`.
  const std::string command = shell + std::string(XMRENDER_PATH) + " " + arguments + " 2>&1";
  Outcome run{-1, {}};
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, got);
  // The pipe is read to its end first; a program still writing into a full pipe would otherwise
  // block. pclose then waits for the shell and returns a wait status, from which the exit code has
  // to be extracted.
  int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so checks for a
// missing file use fopen directly.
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

// ASSERT_NE returns from the enclosing function, which therefore must return void. It leaves Write
// but does not by itself end the caller.
void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// SetUp writes both modules anew before each test. `dir` is declared first because the other paths
// are built from it, and members are initialized in declaration order.
class XmrenderCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Write(song, playertest::TestSong(40, 2, 1));
    auto bad = playertest::TestSong(40);
    // Offset 68 is the low byte of the XM channel count. TestSong writes 2 channels, so the high
    // byte is already 0 and clearing this one makes the count 0.
    bad[68] = 0;  // no channels
    Write(rejected, bad);
  }
  const std::string dir = ::testing::TempDir();
  const std::string song = dir + "cli_song.xm", rejected = dir + "cli_rejected.xm", wav = dir + "cli_out.wav";
};

TEST_F(XmrenderCliTest, ExitCodesAndMessages) {
  // A file size limit with its signal ignored: writes past it fail as on a full disk.
  const std::string fullDisk = "trap '' XFSZ; ulimit -f 20; ";
  // `says` need only occur somewhere in the output. The codes follow one pattern: 2 for a refused
  // command line, 1 for a run that fails on its files, 0 for success.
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
      {"--info " + song, 0, "channels: 2\npatterns: 1\ninstruments: 1\nsong length: 2\nrestart: 1\ntempo: 1\nBPM: 125\n"
                            "frequency table: linear\n"},
  };
  const std::string songBytes = Slurp(song);
  for (const auto& c : cases) {
    SCOPED_TRACE("xmrender " + c.arguments);
    // A WAV left by the previous case would look like output of a failed run.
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

TEST_F(XmrenderCliTest, StdoutCarriesTheSameWavAsAFile) {
  for (const char* options : {"--stop-at-end", "--seconds 3", ""}) {
    SCOPED_TRACE(options);
    ASSERT_EQ(Execute(std::string(options) + " " + song + " " + wav).code, 0);
    const std::string file = Slurp(wav);
    Outcome piped = Execute(std::string(options) + " " + song + " - 2>/dev/null");
    ASSERT_EQ(piped.code, 0);
    // Requires data beyond the 44-byte header, so two empty or header-only results cannot pass as
    // equal.
    ASSERT_GT(file.size(), 44u);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing binary data; the sizes are shown
    // instead.
    EXPECT_TRUE(piped.out == file) << "sizes " << piped.out.size() << " and " << file.size();
  }
  std::remove(wav.c_str());
}

}  // namespace
