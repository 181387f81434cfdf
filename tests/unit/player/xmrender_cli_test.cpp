// The xmrender program itself: exit codes, the usage text, --info, and a WAV
// on stdout (a pipe: the size is counted first) equal to one written to a file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/unit/player/test_songs.h"

namespace {

struct Outcome {
  int code;
  std::string out;
};

Outcome Execute(const std::string& arguments) {
  const std::string command = std::string(XMRENDER_PATH) + " " + arguments + " 2>&1";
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
    Write(song, playertest::TestSong(40, 2, 1));
    auto bad = playertest::TestSong(40);
    bad[68] = 0;  // no channels
    Write(rejected, bad);
  }
  const std::string dir = ::testing::TempDir();
  const std::string song = dir + "cli_song.xm", rejected = dir + "cli_rejected.xm", wav = dir + "cli_out.wav";
};

TEST_F(XmrenderCliTest, ExitCodesAndMessages) {
  const struct {
    std::string arguments;
    int code;
    const char* says;
  } cases[] = {
      {"", 2, "usage: xmrender"},
      {"--seconds x " + song + " " + wav, 2, "usage: xmrender"},
      {"--frobnicate " + song + " " + wav, 2, "unknown option --frobnicate"},
      {rejected + " " + wav, 2, "rejected: "},
      {dir + "no_such.xm " + wav, 1, "cannot read"},
      {"--info " + song, 0, "channels: 2\npatterns: 1\ninstruments: 1\nsong length: 2\nrestart: 1\ntempo: 1\nBPM: 125\n"
                            "frequency table: linear\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("xmrender " + c.arguments);
    Outcome run = Execute(c.arguments);
    EXPECT_EQ(run.code, c.code) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
  }
  std::remove(wav.c_str());
  Execute(rejected + " " + wav);
  EXPECT_TRUE(Slurp(wav).empty()) << "a rejected module leaves no output file";
}

TEST_F(XmrenderCliTest, StdoutCarriesTheSameWavAsAFile) {
  for (const char* options : {"--stop-at-end", "--seconds 3", ""}) {
    SCOPED_TRACE(options);
    ASSERT_EQ(Execute(std::string(options) + " " + song + " " + wav).code, 0);
    const std::string file = Slurp(wav);
    Outcome piped = Execute(std::string(options) + " " + song + " - 2>/dev/null");
    ASSERT_EQ(piped.code, 0);
    ASSERT_GT(file.size(), 44u);
    EXPECT_TRUE(piped.out == file) << "sizes " << piped.out.size() << " and " << file.size();
  }
  std::remove(wav.c_str());
}

}  // namespace
