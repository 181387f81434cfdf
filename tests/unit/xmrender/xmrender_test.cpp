// xmrender: the command line, and a WAV file whose header and data are
// exactly the blocks RenderBlock converts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fixtures/xm/test_songs.h"
#include "tools/xmrender/options.h"
#include "tools/xmrender/render_wav.h"

namespace {

using playertest::kBlockSamples;

// The 44 bytes a PCM 48000 Hz stereo 16-bit file with `data` bytes starts with.
std::vector<uint8_t> ExpectedHeader(uint32_t data) {
  std::vector<uint8_t> h;
  h.reserve(44);  // the size it gets; also spares GCC 12 a false -Wstringop-overflow
  // Appends exactly four characters, so the terminating zero is left out and "fmt " needs its
  // trailing space.
  auto text = [&](const char* t) { h.insert(h.end(), t, t + 4); };
  // Writes the low byte first, as RIFF stores its numbers, whatever the byte order of the machine
  // running the test.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint32_t v) {
    h.push_back(static_cast<uint8_t>(v));
    h.push_back(static_cast<uint8_t>(v >> 8));
  };
  text("RIFF");
  // The RIFF size leaves out its own eight-byte chunk header: 4 bytes of "WAVE", 24 of the format
  // chunk and 8 of the data chunk's header make 36. With 4096 data bytes the field holds 4132 and
  // the file is 4140 bytes long.
  u32(36 + data);
  text("WAVE");
  text("fmt ");
  u32(16);
  u16(1);
  u16(2);
  u32(48000);
  // Bytes per second: 48000 frames of 4 bytes each, the frame size that the next field gives.
  u32(192000);
  u16(4);
  u16(16);
  text("data");
  u32(data);
  return h;
}

// Reads the whole stream from its start and leaves it open, so the caller still has to close it.
// The seek is also what C requires between writing and reading on one update stream.
std::vector<uint8_t> ReadBack(std::FILE* f) {
  std::vector<uint8_t> bytes;
  std::fseek(f, 0, SEEK_SET);
  uint8_t chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  return bytes;
}

// Sets a plan's stop rule and frame limit directly, leaving its other fields at their defaults, so
// the WriteWav tests don't depend on option parsing or a measured song length.
xmrender::Plan MakePlan(xmrender::Until until, uint64_t frames) {
  xmrender::Plan plan;
  plan.until = until;
  plan.frames = frames;
  return plan;
}

// Each case renders to a real file, reads it back and compares header, samples and peak with
// blocks rendered separately by ReferenceBlocks. The cases cross the stop rules with limits on and
// inside block boundaries.
TEST(XmrenderTest, WavHoldsExactlyTheFramesRenderBlockConverts) {
  const auto song = playertest::TestSong(40);  // ends after 37 blocks with stop-at-end
  using xmrender::Until;
  // Widened before the multiplication so that the product is computed in 64 bits.
  const uint64_t cap = uint64_t{xmrender::kDefaultCapBlocks} * 1024;
  const struct {
    const char* what;
    xmrender::Plan plan;
    // Passed to WriteWav to choose between patching the header afterwards and counting the size
    // first. The file itself can seek in either case, so both paths can be read back the same way.
    bool canSeek;
    // True only where the order list's end comes before the frame limit: 37 blocks fit under the
    // default cap, but not under 20 blocks and 7 frames.
    bool ends;
  } cases[] = {
      {"one second, looping", MakePlan(Until::Seconds, xmrender::BlocksForSeconds(1.0) * 1024), true, false},
      {"looping past the song's end", MakePlan(Until::Seconds, 120 * 1024), false, false},
      {"the song cut inside a block", MakePlan(Until::SongOnce, 20 * 1024 + 333), true, false},
      {"to the end, header patched", MakePlan(Until::OrderListEnd, cap), true, true},
      {"to the end, counted first", MakePlan(Until::OrderListEnd, cap), false, true},
      {"to the end, capped inside a block", MakePlan(Until::OrderListEnd, 20 * 1024 + 7), false, false},
      {"nothing", MakePlan(Until::OrderListEnd, 0), true, false},
  };
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_xmrender_test.wav";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Opened for update so the result can be read through the same stream, and truncated so that a
    // shorter case keeps no bytes from a longer one before it.
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    xmrender::WavResult result =
        xmrender::WriteWav(song.data(), static_cast<uint32_t>(song.size()), c.plan, f, c.canSeek);
    const std::vector<uint8_t> wav = ReadBack(f);
    std::fclose(f);
    ASSERT_EQ(result.load, music::LoadError::Ok);
    ASSERT_TRUE(result.written);
    EXPECT_EQ(result.ended, c.ends);

    // The reference comes in whole blocks, so the frame limit is rounded up: 20 * 1024 + 333 =
    // 20813 frames need 21 blocks.
    std::vector<int16_t> ref =
        playertest::ReferenceBlocks(song, c.plan.StopAtEnd(), static_cast<uint32_t>((c.plan.frames + 1023) / 1024));
    // Cuts the last block back to the limit, two samples per frame: 20813 frames leave 41626
    // samples. The condition matters when the song ends before the limit, as resizing would then
    // pad the reference with silence.
    if (ref.size() > c.plan.frames * 2) ref.resize(c.plan.frames * 2);
    const uint32_t dataBytes = static_cast<uint32_t>(ref.size() * 2);
    EXPECT_EQ(result.frames * 4, dataBytes);
    // Must stop the test on a mismatch, since the sample loop below indexes the file by the
    // reference's length.
    ASSERT_EQ(wav.size(), 44u + dataBytes);
    EXPECT_EQ(std::vector<uint8_t>(wav.begin(), wav.begin() + 44), ExpectedHeader(dataBytes));
    uint32_t peak = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      const int16_t got = static_cast<int16_t>(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8));
      ASSERT_EQ(got, ref[i]) << "block " << i / kBlockSamples << " frame " << (i % kBlockSamples) / 2;
      // The magnitude is taken as an int, so -32768 counts as 32768, one more than a 16-bit sample
      // can hold.
      peak = std::max<uint32_t>(peak, static_cast<uint32_t>(std::abs(ref[i])));
    }
    EXPECT_EQ(result.peak, peak);
  }
  std::remove(path.c_str());
}

// The peak of frame runs of every length the loop splits differently, with
// the loudest sample at every place in the run, of either sign, over a
// quieter background, and with a larger peak carried in.
TEST(XmrenderTest, SamplePeakFindsTheLoudestSampleAnywhere) {
  const uint32_t lengths[] = {0, 1, 3, 4, 5, 15, 16, 17, 19, 31, 32, 33, 47, 48, 1024};
  // Both 16-bit extremes, then -2, which is just above the background of -1, 1 and 0, and 1, which
  // only ties with it.
  const int16_t loudest[] = {32767, -32768, -2, 1};
  for (uint32_t frames : lengths) {
    for (int16_t loud : loudest) {
      // Counts samples, not frames, so the loudest one lands in both the left and the right
      // channel.
      for (uint32_t at = 0; at < frames * 2; ++at) {
        std::vector<uint8_t> bytes(frames * 4);
        for (uint32_t i = 0; i < frames * 2; ++i) {
          const int16_t v = i == at ? loud : static_cast<int16_t>(i % 3 == 0 ? -1 : i % 3 == 1 ? 1 : 0);
          bytes[2 * i] = static_cast<uint8_t>(v);
          // Goes through the unsigned type so that the high byte is the plain bit pattern: -2 is
          // stored as FE FF.
          bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        }
        const uint32_t want = std::max<uint32_t>(static_cast<uint32_t>(std::abs(loud)), 1);
        const std::string where =
            std::to_string(frames) + " frames, " + std::to_string(loud) + " at " + std::to_string(at);
        ASSERT_EQ(xmrender::SamplePeak(bytes.data(), frames, 0), want) << where;
        // 40000 is beyond any 16-bit magnitude, so the carried peak must come back unchanged.
        ASSERT_EQ(xmrender::SamplePeak(bytes.data(), frames, 40000), 40000u) << where;
      }
    }
  }
}

// The stream must stay completely empty: even the 44-byte header may not be written before the
// module has loaded.
TEST(XmrenderTest, RejectedModuleWritesNothing) {
  auto song = playertest::TestSong(40);
  song[70] = song[71] = 0;  // no patterns
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_xmrender_rejected.wav";
  std::FILE* f = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  xmrender::WavResult result = xmrender::WriteWav(song.data(), static_cast<uint32_t>(song.size()),
                                                  MakePlan(xmrender::Until::SongOnce, 100), f, true);
  EXPECT_NE(result.load, music::LoadError::Ok);
  EXPECT_FALSE(result.written);
  EXPECT_TRUE(ReadBack(f).empty());
  std::fclose(f);
  std::remove(path.c_str());
}

// Runs each argument list through ParseOptions and, if accepted, through xmrender::MakePlan with a
// made-up song length, so no module file is needed.
TEST(XmrenderTest, CommandLines) {
  using xmrender::Until;
  const uint64_t cap = uint64_t{xmrender::kDefaultCapBlocks} * 1024;
  // A song of 100000 frames that loops back to frame 40000, and one that never ends.
  const music::SongLength song{music::SongEnd::Loops, 100000, 40000, 100};
  const music::SongLength endless{music::SongEnd::TooLong, 5000000, 0, music::kSongMaxRows};
  const struct {
    std::vector<const char*> args;
    bool ok;
    Until until = Until::SongOnce;
    // Limits given in seconds become whole blocks, rounded up: 2.5 s is 120000 frames, or 117.19
    // blocks, hence 118 * 1024.
    uint64_t frames = 0;
    // Set where a limit cuts a SongOnce plan short, as one second does to 220000 frames. Plans
    // that stop at the order list's end carry the limit in frames and leave this false.
    bool capped = false;
    // Null stands for the looping song above.
    const music::SongLength* measured = nullptr;
  } cases[] = {
      {{"in.xm", "out.wav"}, true, Until::SongOnce, 100000},
      {{"-q", "in.xm", "out.wav"}, true, Until::SongOnce, 100000},
      {{"--loops", "2", "in.xm", "out.wav"}, true, Until::SongOnce, 220000},
      {{"--loops", "2", "--seconds", "1", "in.xm", "out.wav"}, true, Until::SongOnce, 47 * 1024, true},
      {{"--loops", "0", "--seconds", "9", "in.xm", "out.wav"}, true, Until::Seconds, 422 * 1024},
      {{"in.xm", "out.wav"}, true, Until::SongOnce, cap, true, &endless},
      {{"--seconds", "1", "--loops", "1", "in.xm", "out.wav"}, true, Until::SongOnce, 47 * 1024, true, &endless},
      {{"--stop-at-end", "in.xm", "-"}, true, Until::OrderListEnd, cap},
      {{"--seconds", "1", "in.xm", "out.wav"}, true, Until::Seconds, 47 * 1024},  // 46.875 blocks, rounded up
      {{"--seconds", "2.5", "--stop-at-end", "in.xm", "out.wav"}, true, Until::OrderListEnd, 118 * 1024},
      {{"in.xm", "--seconds", "0.021333333", "out.wav"}, true, Until::Seconds, 1024},
      {{"--seconds", "0", "in.xm", "out.wav"}, true, Until::Seconds, 0},
      {{"--info", "in.xm"}, true, Until::SongOnce, 100000},
      {{"in.xm"}, true, Until::SongOnce, 100000},  // played
      {{"--play", "--loops", "1", "in.xm"}, true, Until::SongOnce, 160000},
      {{"--info", "a.xm", "b.xm", "c.xm"}, true, Until::SongOnce, 100000},
      {{"in.xm", "--info", "out.wav"}, true, Until::SongOnce, 100000},  // both described
      {{"-V"}, true},
      {{}, false},
      {{"--info"}, false},
      {{"--info", "--play", "in.xm"}, false},
      {{"--play", "in.xm", "out.wav"}, false},
      {{"--stop-at-end", "--loops", "1", "in.xm", "out.wav"}, false},
      {{"--loops", "0", "--stop-at-end", "in.xm"}, false},
      {{"in.xm", "out.mp3"}, false},
      {{"in.xm", "OUT.Ogg"}, false},
      {{"in.xm", "out.flac"}, false},
      {{"in.xm", "dir.mp3/out.wav"}, true, Until::SongOnce, 100000},
      {{"--seconds", "in.xm", "out.wav"}, false},
      {{"--seconds"}, false},
      {{"--seconds", "-1", "in.xm", "out.wav"}, false},
      {{"--seconds", "1e9", "in.xm", "out.wav"}, false},
      {{"--loops"}, false},
      {{"--loops", "-1", "in.xm", "out.wav"}, false},
      {{"--loops", "x", "in.xm", "out.wav"}, false},
      {{"--loops", "1001", "in.xm", "out.wav"}, false},
      {{"--loud", "in.xm", "out.wav"}, false},
      {{"a.xm", "b.wav", "c.wav"}, false},
  };
  for (const auto& c : cases) {
    std::string line;
    // The program's name comes first, as in main's argv. The casts only fit that signature's
    // non-const pointers.
    std::vector<char*> argv{const_cast<char*>("xmrender")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a)), line += std::string(" ") + a;
    SCOPED_TRACE("xmrender" + line);
    xmrender::Options options;
    std::string error;
    ASSERT_EQ(xmrender::ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      // A rejected line has no plan to check, so the remaining fields of its case are not read.
      continue;
    }
    // A version request names no module, so there is no length to plan for.
    if (options.version) continue;
    const xmrender::Plan plan = xmrender::MakePlan(options, c.measured != nullptr ? *c.measured : song);
    EXPECT_EQ(plan.until, c.until);
    EXPECT_EQ(plan.frames, c.frames);
    EXPECT_EQ(plan.capped, c.capped);
  }
}

}  // namespace
