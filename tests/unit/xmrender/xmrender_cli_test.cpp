// The xmrender program itself: exit codes, the usage text, --info, the summary
// line, and a WAV on stdout (a pipe: the size is counted first) equal to one
// written to a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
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
    std::vector<uint8_t> modBytes(2108, 0);  // 31 sample slots, then the mark
    std::copy_n("M.K.", 4, modBytes.begin() + 1080);
    Write(mod, modBytes);
    std::vector<uint8_t> wavBytes(44, 0);
    std::copy_n("RIFF\x24\0\0\0WAVEfmt ", 16, wavBytes.begin());
    Write(wav0, wavBytes);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // A folder of this process's own, so that two build trees' runs at once
  // keep apart.
  const std::string dir = ::testing::TempDir() + "xmrender_cli_" + std::to_string(::getpid()) + "/";
  const std::string song = dir + "cli_song.xm", rejected = dir + "cli_rejected.xm", wav = dir + "cli_out.wav";
  const std::string mod = dir + "cli_song.mod", wav0 = dir + "cli_silence.wav";
};

// What --info knows of a module without rendering it: its version and what
// that means, a size the format has no room for, samples without sound, and
// an instrument the player refuses.
TEST_F(XmrenderCliTest, InfoSaysWhatTheRecordsTellOfAModule) {
  std::vector<uint8_t> older = playertest::TestSong(40);
  older[58] = 0x02;  // version 1.02
  std::vector<uint8_t> claims = playertest::TestSong(40);
  claims[70] = 0xB8, claims[71] = 0x0B;  // 3000 patterns, which the file does not hold
  xmfixture::XmModule empty;
  xmfixture::XmModule crowded;
  crowded.instruments.resize(1);
  crowded.instruments[0].samples.resize(20);
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    int code;
    std::string says;
  } cases[] = {
      {"1.02", older, 0, "version: 1.02 (an older layout than the 1.04 the program reads)\n"},
      {"1.02, on stderr", older, 0,
       "XM version 1.02 is an older layout than the 1.04 the program reads, so the program will not play it as its "
       "tracker would"},
      {"a claimed count", claims, 0,
       "the header claims 3000 patterns (the format allows 256), more than the file holds: the module is damaged"},
      {"no samples", xmfixture::BuildXm(empty), 0,
       "none of its samples holds a sound: the program plays it as silence"},
      {"20 samples", xmfixture::BuildXm(crowded), 1,
       "rejected: an instrument has more than 16 samples; the program refuses the whole module and plays no music "
       "with it"},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "cli_info.xm";
    Write(path, c.file);
    const Outcome run = Execute("--info " + path);
    EXPECT_EQ(run.code, c.code) << c.what << ": " << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.what << ": " << run.out;
    EXPECT_EQ(run.out.find("missing"), std::string::npos) << c.what << ": " << run.out;
  }
}

TEST_F(XmrenderCliTest, ExitCodesAndMessages) {
  // A file size limit with its signal ignored: writes past it fail as on a full disk.
  const std::string fullDisk = "trap '' XFSZ; ulimit -f 20; ";
  const struct {
    std::string arguments;
    int code;
    std::string says;
    std::string shell = "";
  } cases[] = {
      {"", 2, "usage: xmrender"},
      {"--help", 0, "usage: xmrender"},
      {"--version", 0, "xmrender 1.0.2\n"},
      {"--seconds x " + song + " " + wav, 2, "usage: xmrender"},
      {"--seconds -1 " + song + " " + wav, 2, "--seconds -1: give a number of seconds from 0 to 22369"},
      {"--seconds 1 --seconds 2 " + song + " " + wav, 2, "--seconds given twice"},
      {"--frobnicate " + song + " " + wav, 2, "unknown option --frobnicate"},
      {"-V", 0, "xmrender 1.0.2\n"},
      {"--info", 2, "missing IN.xm, the module to describe"},
      {"--stop-at-end --loops 1 " + song + " " + wav, 2, "--loops and --stop-at-end do not go together"},
      {"--loops 0 --stop-at-end " + song + " " + wav, 2, "--loops and --stop-at-end do not go together"},
      {"--play " + song + " " + wav, 2, "--play writes no file"},
      {song + " " + dir + "out.mp3", 2, dir + "out.mp3: xmrender writes WAV files"},
      {song + " " + dir + "out.FLAC", 2, "xmrender writes WAV files"},
      {song + " " + dir + "out.ogg", 2, "xmrender writes WAV files"},
      // A module, or anything else but a WAV, named as OUT is kept.
      {song + " " + rejected, 1, rejected + ": not written over: it is not a WAV file"},
      {mod + " " + wav, 1, mod + ": not an XM module: it looks like a ProTracker MOD file"},
      {wav0 + " " + wav, 1, "not an XM module: it looks like a WAV file"},
      {rejected + " " + wav, 1, "rejected: "},
      {song + " " + song, 2, "the output is the module itself"},
      {dir + "no_such.xm " + wav, 1, "cannot read: no such file"},
      {dir + " " + wav, 1, "cannot read: it is a folder, not a file"},
      {song + " " + dir + "no_such_folder/out.wav", 1, "cannot create: there is no folder"},
      {song + " " + dir, 1, "cannot create: it is a folder"},
      {"--seconds 10 " + song + " " + wav, 1, "cannot write: ", fullDisk},
      {"--loops 1x " + song + " " + wav, 2, "--loops 1x: give a count of repeats from 0 to 1000"},
      {"--info " + song, 0,
       "title: test module\ntracker: xm_writer\nversion: 1.04\n"
       "channels: 2\npatterns: 1\ninstruments: 1\nsong length: 2\nrestart: 1\ntempo: 1\nBPM: 125\n"
       "frequency table: linear\n"
       // Two orders of 40 rows of 960 frames, back to the second.
       "time: 0:01.600 (the song once, up to where it repeats)\nloop: from 0:00.800\n"},
  };
  const std::string songBytes = Slurp(song), rejectedBytes = Slurp(rejected);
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
    EXPECT_EQ(Slurp(rejected), rejectedBytes) << "nor is another one";
    EXPECT_FALSE(std::filesystem::exists(dir + "out.mp3")) << "nor is a file of the wrong kind made";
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
    for (const char* in : {"/dev/stdin", "-"}) {
      Outcome fromPipe = Execute(std::string(options) + " -q " + in + " -", "cat " + song + " | ");
      ASSERT_EQ(fromPipe.code, 0) << fromPipe.out;
      EXPECT_TRUE(fromPipe.out == file) << in << ": sizes " << fromPipe.out.size() << " and " << file.size();
    }
  }
  std::remove(wav.c_str());
}

// --info describes every module named, a bad one among them too, and writes
// no file whatever the names are.
TEST_F(XmrenderCliTest, InfoDescribesEveryModuleAndWritesNothing) {
  const std::string second = dir + "second.xm";
  Write(second, playertest::TestSong(20));
  const std::string before = Slurp(second);
  Outcome run = Execute("--info " + song + " " + second);
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_EQ(run.out.find("file: " + song + "\ntitle: test module\n"), 0u) << run.out;
  EXPECT_NE(run.out.find("\n\nfile: " + second + "\ntitle: test module\n"), std::string::npos) << run.out;
  EXPECT_EQ(Slurp(second), before);
  run = Execute("--info " + rejected + " " + song + " " + wav);
  EXPECT_EQ(run.code, 1) << run.out;
  EXPECT_NE(run.out.find(rejected + ": rejected: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("file: " + song + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(wav + ": cannot read: no such file"), std::string::npos) << run.out;
  EXPECT_FALSE(std::filesystem::exists(wav));
}

TEST_F(XmrenderCliTest, WritesOverAWavAndWarnsOfWhatTheModuleLacks) {
  ASSERT_EQ(Execute("-q --seconds 1 " + song + " " + wav).code, 0);
  ASSERT_EQ(Execute("-q " + song + " " + wav).code, 0) << "a WAV is written over";
  EXPECT_EQ(Slurp(wav).size(), 44 + 4 * 76800u);

  std::vector<uint8_t> bytes = playertest::TestSong(40, 2, 1);
  bytes.resize(bytes.size() - 50);                    // in the sample's 100 bytes
  std::fill(bytes.begin(), bytes.begin() + 17, 'x');  // no ID text
  const std::string cut = dir + "cut.xm";
  Write(cut, bytes);
  Outcome run = Execute(cut + " " + wav);
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_NE(run.out.find(cut + ": does not start with the XM signature; the program plays it all the same\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(cut + ": the module is cut short: 50 bytes of it are missing"), std::string::npos) << run.out;
  std::remove(wav.c_str());
}

// What OUT already is: a device or a pipe is rendered into as it is, a link
// is followed to its file (and stays a link), and the rule on writing over
// holds for the file it names. A temporary of ours that a killed run left
// is removed; one a live run holds, and a file of the user's that merely
// looks alike, stay.
TEST_F(XmrenderCliTest, WritesIntoDevicesAndThroughLinks) {
  namespace fs = std::filesystem;
  const std::string node = dir + "node", link = dir + "link.wav", text = dir + "notes.txt";
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 && access(node.c_str(), W_OK) == 0) {
    Outcome run = Execute("-q --seconds 1 " + song + " " + node);
    EXPECT_EQ(run.code, 0) << run.out;
    struct stat st {};
    EXPECT_TRUE(lstat(node.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) << "the device is still a device";
  } else {
    std::printf("skipped: the device: this folder's mount refuses devices\n");
  }
  std::remove(node.c_str());
  ASSERT_EQ(Execute("-q --seconds 1 " + song + " " + wav).code, 0);
  const size_t size = Slurp(wav).size();
  std::remove(wav.c_str());
  ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
  Outcome piped = Execute("-q --seconds 1 " + song + " " + node + " & cat " + node + " | wc -c");
  EXPECT_NE(piped.out.find(std::to_string(size)), std::string::npos) << piped.out;
  std::remove(node.c_str());

  Write(text, {'m', 'i', 'n', 'e'});
  fs::create_symlink(text, link);
  Outcome refused = Execute("-q --seconds 1 " + song + " " + link);
  EXPECT_EQ(refused.code, 1) << refused.out;
  EXPECT_EQ(Slurp(text), "mine");
  std::remove(link.c_str());
  fs::create_symlink(wav0, link);
  Outcome run = Execute("-q --seconds 1 " + song + " " + link);
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Slurp(wav0).size(), size);

  const std::string stale = wav + ".tmp-abc123", live = wav + ".tmp-def456", alike = wav + ".tmp-mine";
  for (const std::string& name : {stale, live, alike}) Write(name, {'x'});
  const int held = open(live.c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_EQ(Execute("-q --seconds 1 " + song + " " + wav).code, 0);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live) && fs::exists(alike));
  close(held);
  for (const std::string& name : {live, alike, wav, link}) std::remove(name.c_str());
}

// The summary counts the samples at the 16-bit limits, as a plain count over
// the WAV finds them.
TEST_F(XmrenderCliTest, SaysHowManySamplesClipped) {
  const std::string loud = dir + "loud.xm";
  Write(loud, playertest::BusySong(32));
  Outcome run = Execute("--seconds 2 " + loud + " " + wav);
  ASSERT_EQ(run.code, 0) << run.out;
  const std::string file = Slurp(wav);
  uint64_t clipped = 0;
  for (size_t i = 44; i + 1 < file.size(); i += 2) {
    const int value = static_cast<int16_t>(static_cast<uint8_t>(file[i]) | static_cast<uint8_t>(file[i + 1]) << 8);
    clipped += value == 32767 || value == -32768;
  }
  ASSERT_GT(clipped, 1u) << "the song is meant to clip";
  EXPECT_NE(run.out.find("peak 0.0 dBFS, " + std::to_string(clipped) + " samples clipped: "), std::string::npos)
      << run.out;
  run = Execute(song + " " + wav);
  EXPECT_EQ(run.out.find("clipped"), std::string::npos) << run.out;
  std::remove(wav.c_str());
}

// Live play through ALSA with a HOME of the test's own, whose .asoundrc
// makes the default device a file: what is played lands there, as exact
// 16-bit stereo.
class XmrenderPlayTest : public XmrenderCliTest {
 protected:
  void SetUp() override {
    XmrenderCliTest::SetUp();
    std::filesystem::create_directories(home);
  }
  // The default device: `pcm` in ALSA's configuration language.
  std::string Device(const std::string& pcm) {
    std::FILE* f = std::fopen((home + "/.asoundrc").c_str(), "w");
    std::fprintf(f, "pcm.!default %s\n", pcm.c_str());
    std::fclose(f);
    return "HOME=" + home + " ";
  }
  std::string CaptureTo(const std::string& sink) {
    return Device("{ type file slave.pcm \"null\" file \"" + sink + "\" format \"raw\" }");
  }
  const std::string home = dir + "home", played = dir + "played.raw";
};

TEST_F(XmrenderPlayTest, PlaysTheSamplesItWouldRender) {
  const struct {
    std::string play, render;
  } cases[] = {
      {"", ""},
      {"--play", ""},
      {"--loops 2", "--loops 2"},
      {"--stop-at-end", "--stop-at-end"},
      {"--seconds 2.5", "--seconds 2.5"},
      {"--play --seconds 0.5", "--seconds 0.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("xmrender " + c.play);
    std::remove(played.c_str());
    ASSERT_EQ(Execute(c.render + " -q " + song + " " + wav).code, 0);
    Outcome run = Execute(c.play + " " + song, CaptureTo(played));
    ASSERT_EQ(run.code, 0) << run.out;
    EXPECT_NE(run.out.find(" played, peak -13.2 dBFS: "), std::string::npos) << run.out;
    const std::string rendered = Slurp(wav), sound = Slurp(played);
    ASSERT_GT(rendered.size(), 44u);
    EXPECT_TRUE(sound == rendered.substr(44)) << "sizes " << sound.size() << " and " << rendered.size() - 44;
  }
  std::remove(wav.c_str());
}

// On a terminal a line shows where the song is while it plays.
TEST_F(XmrenderPlayTest, ShowsThePositionOnATerminal) {
  if (std::system("script -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) to give xmrender a terminal";
  Outcome run =
      Execute("", CaptureTo(played) + "script -qec '" XMRENDER_PATH " --seconds 1 " + song + "' /dev/null; true ");
  // Two orders of pattern 0, 40 rows of 960 frames: the line reaches the
  // second order within the second (the file device plays without delay).
  EXPECT_NE(run.out.find("\rxmrender: 0:00.107  position 0/2  pattern 0  row 5/40"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  position 1/2  pattern 0  row "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" played, peak "), std::string::npos) << run.out;
}

TEST_F(XmrenderPlayTest, SaysSoWithoutASoundDevice) {
  Outcome run = Execute(song, Device("{ type hw card 31 }"));
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out.rfind("xmrender: no sound device: ", 0), 0u) << run.out;
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line, no ALSA chatter: " << run.out;
#ifdef XMRENDER_HANDS_OVER
  // The player beside the program is part of the sound path.
  const std::string alone = dir + "alone/xmrender";
  std::filesystem::create_directories(dir + "alone");
  std::filesystem::copy_file(XMRENDER_PATH, alone);
  const std::string command = alone + " " + song + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[512] = {};
  const bool said = std::fgets(line, sizeof line, pipe) != nullptr;
  const int status = pclose(pipe);
  EXPECT_TRUE(said);
  EXPECT_EQ(std::string(line).rfind("xmrender: no sound device: live play needs " + dir + "alone/xmrender-play", 0), 0u)
      << line;
  EXPECT_EQ(WEXITSTATUS(status), 1);
#endif
}

// Ctrl-C while a paced device plays: the program stops at once, as the
// signal ends a program, and what was played is the render's start.
TEST_F(XmrenderPlayTest, StopsCleanlyOnCtrlC) {
  CaptureTo("|python3 " PACE_PATH " " + played);
  ASSERT_EQ(Execute("-q --seconds 20 " + song + " " + wav).code, 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("HOME", home.c_str(), 1);
    execl(XMRENDER_PATH, "xmrender", "-q", "--seconds", "20", song.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // A second of sound, then Ctrl-C.
  const auto start = std::chrono::steady_clock::now();
  std::error_code ec;
  while (std::filesystem::file_size(played, ec) < 192000 || ec) {
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "nothing played";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(child, SIGINT);
  int status = 0;
  const auto stopping = std::chrono::steady_clock::now();
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - stopping > std::chrono::seconds(10)) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "still playing 10 s after Ctrl-C";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
  // The pacer may still be copying what the device held.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string sound = Slurp(played), rendered = Slurp(wav);
  EXPECT_GE(sound.size(), 192000u);
  EXPECT_LT(sound.size(), rendered.size() - 44) << "stopped before the end";
  EXPECT_TRUE(rendered.compare(44, sound.size(), sound) == 0) << "what was played is the render's start";
  std::remove(wav.c_str());
}

}  // namespace
