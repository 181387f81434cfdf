// xmrender: the command line, and a WAV file whose header and data are
// exactly the blocks RenderBlock converts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/unit/player/test_songs.h"
#include "tools/xmrender/options.h"
#include "tools/xmrender/render_wav.h"

namespace {

using playertest::kBlockSamples;

// The 44 bytes a PCM 48000 Hz stereo 16-bit file with `data` bytes starts with.
std::vector<uint8_t> ExpectedHeader(uint32_t data) {
  std::vector<uint8_t> h;
  // Copies exactly four characters, which is why the "fmt " tag needs its trailing space.
  auto text = [&](const char* t) { h.insert(h.end(), t, t + 4); };
  // Low byte first, as RIFF demands: 48000 is 0xBB80 and becomes 80 BB 00 00.
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto u16 = [&](uint32_t v) { h.push_back(static_cast<uint8_t>(v)); h.push_back(static_cast<uint8_t>(v >> 8)); };
  // The RIFF size leaves out its own tag and size field: 44 header bytes less 8 is 36, plus the
  // data.
  text("RIFF"); u32(36 + data); text("WAVE");
  // A 16-byte PCM format chunk for 2 channels. One frame is 2 channels of 2 bytes, so 4 bytes, and
  // 48000 frames a second make 192000 bytes.
  text("fmt "); u32(16); u16(1); u16(2); u32(48000); u32(192000); u16(4); u16(16);
  text("data"); u32(data);
  return h;
}

std::vector<uint8_t> ReadBack(std::FILE* f) {
  std::vector<uint8_t> bytes;
  // Besides going back to the start, the seek is required between writing and reading on the same
  // stream; it also flushes what was written.
  std::fseek(f, 0, SEEK_SET);
  uint8_t chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  return bytes;
}

TEST(XmrenderTest, WavHoldsExactlyTheBlocksRenderBlockConverts) {
  // 40 rows of 960 frames are 38400 frames, or 37.5 blocks of 1024 frames; the unfinished last
  // block is not part of the output.
  const auto song = playertest::TestSong(40);  // ends after 37 blocks with stop-at-end
  // The cases cross the two bounds with both ways of filling in the header. 120 blocks run past
  // the end of the song and 20 stop before it, while 0 must still give a valid header with no
  // data.
  const struct {
    const char* what;
    xmrender::Plan plan;
    bool canSeek;
  } cases[] = {
      {"one second, looping", {xmrender::BlocksForSeconds(1.0), false}, true},
      {"looping past the song's end", {120, false}, false},
      {"to the end, header patched", {xmrender::kDefaultCapBlocks, true}, true},
      {"to the end, counted first", {xmrender::kDefaultCapBlocks, true}, false},
      {"to the end, capped", {20, true}, true},
      {"nothing", {0, true}, true},
  };
  const std::string path = ::testing::TempDir() + "xmrender_test.wav";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    xmrender::WavResult result = xmrender::WriteWav(song.data(), static_cast<uint32_t>(song.size()), c.plan, f, c.canSeek);
    const std::vector<uint8_t> wav = ReadBack(f);
    std::fclose(f);
    ASSERT_EQ(result.load, music::LoadError::Ok);
    ASSERT_TRUE(result.written);

    // The reference is rendered separately with the same plan, so the expected length comes from
    // the renderer and not from the result under test.
    const std::vector<int16_t> ref = playertest::ReferenceBlocks(song, c.plan.stopAtEnd, c.plan.maxBlocks);
    const uint32_t dataBytes = static_cast<uint32_t>(ref.size() * 2);
    EXPECT_EQ(result.blocks * 4096u, dataBytes);
    // Has to be fatal: the loop below indexes `wav` by the length of the reference.
    ASSERT_EQ(wav.size(), 44u + dataBytes);
    EXPECT_EQ(std::vector<uint8_t>(wav.begin(), wav.begin() + 44), ExpectedHeader(dataBytes));
    for (size_t i = 0; i < ref.size(); ++i) {
      // Joins the low and high byte, and the cast restores the sign: 00 80 gives 32768, which
      // becomes -32768.
      const int16_t got = static_cast<int16_t>(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8));
      // Turns the value index into a place to look: i = 5000 is block 2, with 904 values into it,
      // so frame 452.
      ASSERT_EQ(got, ref[i]) << "block " << i / kBlockSamples << " frame " << (i % kBlockSamples) / 2;
    }
  }
  std::remove(path.c_str());
}

TEST(XmrenderTest, RejectedModuleWritesNothing) {
  auto song = playertest::TestSong(40);
  // Offsets 70 and 71 hold the XM pattern count, low byte first.
  song[70] = song[71] = 0;  // no patterns
  const std::string path = ::testing::TempDir() + "xmrender_rejected.wav";
  std::FILE* f = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  xmrender::WavResult result = xmrender::WriteWav(song.data(), static_cast<uint32_t>(song.size()), {100, true}, f, true);
  EXPECT_NE(result.load, music::LoadError::Ok);
  EXPECT_FALSE(result.written);
  // Not even a header may be written, so the module has to be accepted before output starts.
  EXPECT_TRUE(ReadBack(f).empty());
  std::fclose(f);
  std::remove(path.c_str());
}

TEST(XmrenderTest, CommandLines) {
  const uint32_t cap = xmrender::kDefaultCapBlocks;
  // A time limit alone turns stop-at-end off; given together, both bounds apply. 2.5 seconds are
  // 117.1875 blocks, so 118. In the row with "--seconds" directly before "in.xm", the file name is
  // taken as the number and refused. The last two values of refused rows are placeholders that are
  // not compared.
  const struct {
    std::vector<const char*> args;
    bool ok;
    uint32_t maxBlocks;
    bool stopAtEnd;
  } cases[] = {
      {{"in.xm", "out.wav"}, true, cap, true},  // neither bound: to the end, at most 10 minutes
      {{"--stop-at-end", "in.xm", "-"}, true, cap, true},
      {{"--seconds", "1", "in.xm", "out.wav"}, true, 47, false},  // 46.875 blocks, rounded up
      {{"--seconds", "2.5", "--stop-at-end", "in.xm", "out.wav"}, true, 118, true},
      {{"in.xm", "--seconds", "0.021333333", "out.wav"}, true, 1, false},
      {{"--seconds", "0", "in.xm", "out.wav"}, true, 0, false},
      {{"--info", "in.xm"}, true, cap, true},
      {{}, false, 0, false},
      {{"in.xm"}, false, 0, false},
      {{"--seconds", "in.xm", "out.wav"}, false, 0, false},
      {{"--seconds"}, false, 0, false},
      {{"--seconds", "-1", "in.xm", "out.wav"}, false, 0, false},
      {{"--seconds", "1e9", "in.xm", "out.wav"}, false, 0, false},
      {{"--loud", "in.xm", "out.wav"}, false, 0, false},
      {{"a.xm", "b.wav", "c.wav"}, false, 0, false},
  };
  for (const auto& c : cases) {
    std::string line;
    // ParseOptions receives a program name in argv[0], as main would, so the arguments start at
    // index 1.
    std::vector<char*> argv{const_cast<char*>("xmrender")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a)), line += std::string(" ") + a;
    SCOPED_TRACE("xmrender" + line);
    xmrender::Options options;
    std::string error;
    ASSERT_EQ(xmrender::ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error), c.ok) << error;
    if (!c.ok) {
      // A refusal must come with a message for the user; the plan is not built from refused
      // options.
      EXPECT_FALSE(error.empty());
      continue;
    }
    const xmrender::Plan plan = xmrender::MakePlan(options);
    EXPECT_EQ(plan.maxBlocks, c.maxBlocks);
    EXPECT_EQ(plan.stopAtEnd, c.stopAtEnd);
  }
}

}  // namespace
