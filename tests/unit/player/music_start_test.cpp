// The background music start: the companion module of the start directory
// handed to the program-wide player, natively against the stand-in device.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "music/device/player.h"
#include "runtime/fs.h"
#include "runtime/io.h"
#include "shell/music_start.h"
#include "shell/startup.h"
#include "tests/fixtures/device/stand_in_device.h"
#include "tests/fixtures/xm/test_songs.h"

namespace {

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Start-up's choice for a copy that carries no module inside, then the start.
bool NoResources(const char*, bytes::ByteSpan&) { return false; }
void StartFor(const char* patchName) { StartBackgroundMusic(startup::ChooseMusic(patchName, NoResources)); }

bool Playing() { return music::ProgramPlayer().worker.load() != 0 && music::ProgramPlayer().out.IsOpen(); }

class MusicStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = rtl::GetCurrentDir(4096);
    dir = ::testing::TempDir() + "music_start_" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0755);
    ASSERT_TRUE(rtl::SetCurrentDir(dir));
  }
  void TearDown() override {
    music::MusicStop();
    rtl::SetCurrentDir(previous);
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::string previous, dir;
};

TEST_F(MusicStartTest, CompanionModuleFilesDecideWhatPlays) {
  const auto song = playertest::TestSong(64);
  ::mkdir("folder.xm", 0755);
  WriteFile("song.xm", song);
  WriteFile("empty.xm", {});
  WriteFile("text.xm", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
  const struct {
    const char* patchName;
    bool playingBefore;
    bool playingAfter;
  } cases[] = {
      {"none", false, false}, {"folder", false, false},  // a directory is no module
      {"song", false, true},  {"empty", true, false},    // no address: only stops
      {"text", false, false},                            // rejected by the player, silently
      {"song", true, true},                              // restarts the song
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patchName);
    music::MusicStop();
    if (c.playingBefore) {
      ASSERT_NE(music::MusicStart(song.data(), song.size(), music::FromMemory), nullptr);
    }
    EXPECT_NO_THROW(StartFor(c.patchName));
    EXPECT_EQ(Playing(), c.playingAfter);
  }
}

// The module's bytes are released right after the call: the worker keeps
// playing from the player's own heap (ASan would see a read of freed bytes).
TEST_F(MusicStartTest, MusicOutlivesTheModuleBytes) {
  const auto song = playertest::TestSong(64, 4);
  WriteFile("song.xm", song);
  music::MusicStop();
  StartFor("song");
  ASSERT_TRUE(Playing());
  music::PlayerState& p = music::ProgramPlayer();
  const auto ref = playertest::ReferenceBlocks(song, false, 40);
  for (uint32_t b = 1; b <= 20; ++b) {
    music::StandIn(p.out).playedBytes.store(b * music::kBlockBytes);
    for (int i = 0; i < 5000 && p.ring.blockIndex.load() != b % 16; ++i) ::usleep(1000);
    ASSERT_EQ(p.ring.blockIndex.load(), b % 16);
  }
  for (uint32_t i = 0; i < playertest::kBlockSamples; ++i)
    ASSERT_EQ(p.ring.blocks[3 * playertest::kBlockSamples + i], ref[(32 + 3) * playertest::kBlockSamples + i]) << i;
}

// Opened for reading only: a module nobody may write (on a CD, say) plays
// like any other.
TEST_F(MusicStartTest, ReadOnlyModulePlays) {
  WriteFile("locked.xm", playertest::TestSong(64));
  if (std::system("chattr +i locked.xm 2>/dev/null") != 0) GTEST_SKIP() << "chattr +i is not available here";
  music::MusicStop();
  EXPECT_NO_THROW(StartFor("locked"));
  std::system("chattr -i locked.xm");
  EXPECT_TRUE(Playing());
}

}  // namespace
