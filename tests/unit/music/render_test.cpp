// RenderBlock: the song position from row to row and order to order, the
// stop-at-end ending, and the conversion to 16-bit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "music/core/mixer.h"
#include "music/core/vector_paths.h"
#include "tests/unit/music/music_test_util.h"

namespace music {
namespace {

using xmfixture::XmCell;
using xmfixture::XmModule;
using xmfixture::XmPattern;

TEST(ToPcm16Test, RoundsHalfToEvenAndClamps) {
  // clang-format off
  const std::pair<float, int16_t> cases[] = {
      {40000.4f, 32767}, {-40000.0f, -32768}, {32767.4f, 32767}, {32766.5f, 32766}, {-32768.6f, -32768},
      {0.5f, 0},         {1.5f, 2},           {2.5f, 2},         {-0.5f, 0},        {-1.5f, -2},
      {-2.5f, -2},       {0.49999997f, 0},    {100.7f, 101},     {-100.7f, -101},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  // clang-format on
  for (const auto& [in, out] : cases) EXPECT_EQ(ToPcm16(in), out) << "value " << in;
}

// The block conversion gives ToPcm16's value for every value: the cases above,
// their neighbours one float step away, infinities, and random sums; and
// leaves the mix 0 for the next block.
TEST(ToPcm16Test, BlockConversionEqualsTheSingleValue) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> values = {40000.4f, -40000.0f, 32767.5f, 32767.4f, -32768.5f, -32768.6f, 0.5f, -0.5f, 2.5f,
                               -2.5f,    0.0f,      -0.0f,    1e30f,    -1e30f,    inf,       -inf, nan};
  for (size_t i = 0, n = values.size(); i < n; ++i) {
    values.push_back(std::nextafter(values[i], 1e38f));
    values.push_back(std::nextafter(values[i], -1e38f));
  }
  uint32_t seed = 2024;
  while (values.size() < kBlockFrames * 2) {
    seed = seed * 1664525u + 1013904223u;
    values.push_back(static_cast<float>(static_cast<int32_t>(seed) >> 14) / 3.0f);
  }
  std::vector<std::pair<const char*, void (*)(float*, int16_t*)>> builds = {{"chosen", ConvertBlock},
                                                                            {"plain", ConvertBlockPlain}};
#ifdef MUSIC_SSE2
  builds.emplace_back("SSE2", ConvertBlockSse2);
#endif
#if defined(__x86_64__) && !defined(_WIN32) && defined(MUSIC_SSE2)
  if (__builtin_cpu_supports("avx2")) builds.emplace_back("AVX2", ConvertBlockAvx2);
#endif
  for (const auto& [name, convert] : builds) {
    std::vector<float> mix = values;
    int16_t block[kBlockFrames * 2];
    convert(mix.data(), block);
    for (int i = 0; i < kBlockFrames * 2; ++i)
      ASSERT_EQ(block[i], ToPcm16(values[i])) << name << ", value " << values[i];
    for (int i = 0; i < kBlockFrames * 2; ++i) ASSERT_EQ(mix[i], 0.0f) << name << " left a value at " << i;
  }
}

using Position = std::pair<int, int>;  // order, row

// Renders blocks with one tick per block and returns the (order, row) each
// block played; stops early when playback ends.
// Block b is converted into blocks[b % 16] of `ring` where one is given.
std::vector<Position> Trace(test::Loaded& loaded, int blocks, bool stopAtEnd = false, int* ended = nullptr,
                            std::vector<int16_t>* ring = nullptr) {
  loaded.song().framesPerTick = kBlockFrames;
  loaded.render->stopAtEnd = stopAtEnd;
  std::vector<Position> out;
  std::vector<int16_t> scratch(kRingBlocks * kBlockFrames * 2);
  std::vector<int16_t>& into = ring != nullptr ? *ring : scratch;
  for (int b = 0; b < blocks; ++b) {
    if (RenderBlock(*loaded.render, into.data() + (b % kRingBlocks) * kBlockFrames * 2) == BlockResult::Ended) {
      if (ended) *ended = b;
      break;
    }
    out.emplace_back(loaded.song().order, loaded.song().row);
  }
  return out;
}

std::string Describe(const std::vector<Position>& trace, size_t from) {
  std::ostringstream out;
  for (size_t i = from; i < trace.size() && i < from + 6; ++i)
    out << "(" << trace[i].first << "," << trace[i].second << ") ";
  return out.str();
}

void ExpectTrace(const std::vector<Position>& actual, const std::vector<Position>& expected, const char* name) {
  for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
    if (actual[i] != expected[i]) {
      ADD_FAILURE() << name << ": first difference at block " << i << ": played " << Describe(actual, i) << "expected "
                    << Describe(expected, i);
      return;
    }
  }
  EXPECT_EQ(actual.size(), expected.size()) << name;
}

// Patterns of the given row counts; cells[(pattern, row, channel)] = cell.
struct PositionCase {
  const char* name;
  std::vector<int> rows;
  std::vector<uint8_t> orders;
  uint16_t restart;
  std::vector<std::tuple<int, int, int, XmCell>> cells;
  std::vector<Position> expected;
};

XmModule Build(const PositionCase& c) {
  XmModule m;
  m.channels = 2;
  m.tempo = 1;
  m.restart = c.restart;
  m.orders = c.orders;
  m.songLength = static_cast<uint16_t>(c.orders.size());
  m.patterns.clear();
  for (int r : c.rows) {
    XmPattern p;
    p.rows = static_cast<uint16_t>(r);
    m.patterns.push_back(p);
  }
  for (const auto& [pattern, row, channel, cell] : c.cells) m.patterns[pattern].At(row, channel, 2) = cell;
  return m;
}

TEST(RenderTest, PositionsFollowRowsOrdersJumpsAndTheRestart) {
  const XmCell d02{0, 0, 0, 0x0D, 0x02}, b02{0, 0, 0, 0x0B, 0x02};
  const XmCell b09{0, 0, 0, 0x0B, 0x09}, e60{0, 0, 0, 0x0E, 0x60}, e62{0, 0, 0, 0x0E, 0x62};
  // clang-format off
  const PositionCase cases[] = {
      {"rows, orders, restart", {2, 3}, {0, 1}, 1, {},
       {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 0}, {1, 1}}},
      {"restart not below the song length", {2}, {0, 0}, 2, {}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 0}}},
      {"break to row 2 of the next order", {4, 4}, {0, 1}, 0, {{0, 1, 0, d02}},
       {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {0, 0}}},
      {"break on the last order goes to order 0", {4, 4}, {0, 1}, 1, {{1, 0, 0, d02}},
       {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {0, 2}}},
      {"B then D in a later channel", {4, 4, 4}, {0, 1, 2}, 0, {{0, 0, 0, b02}, {0, 0, 1, {0, 0, 0, 0x0D, 0x01}}},
       {{0, 0}, {2, 1}, {2, 2}}},
      {"D then B in a later channel", {4, 4, 4}, {0, 1, 2}, 0, {{0, 0, 0, {0, 0, 0, 0x0D, 0x01}}, {0, 0, 1, b02}},
       {{0, 0}, {2, 0}, {2, 1}}},
      {"jump beyond the song length goes to order 0", {2, 2}, {0, 1}, 1, {{0, 1, 0, b09}},
       {{0, 0}, {0, 1}, {0, 0}, {0, 1}}},
      {"pattern loop plays rows 1..2 three times", {4}, {0}, 0, {{0, 1, 0, e60}, {0, 2, 0, e62}},
       {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}, {0, 0}}},
      {"a missing pattern is an empty 64-row pattern", {1}, {0, 2}, 0, {},
       {{0, 0}, {1, 0}, {1, 1}}},
  };
  // clang-format on
  for (const PositionCase& c : cases) {
    auto loaded = test::Load(Build(c));
    ASSERT_EQ(loaded->error, LoadError::Ok) << c.name;
    ExpectTrace(Trace(*loaded, static_cast<int>(c.expected.size())), c.expected, c.name);
  }
  // The missing pattern plays all of its 64 rows.
  auto filler = test::Load(Build(cases[8]));
  const auto trace = Trace(*filler, 1 + 64 + 1);
  EXPECT_EQ(trace[64], Position(1, 63));
  EXPECT_EQ(trace[65], Position(0, 0));
}

// A break or loop target at or beyond the pattern's row count plays row 0 of
// that pattern: the driver never hands ProcessRow a row that has no cells.
TEST(RenderTest, RowsBeyondThePatternPlayRowZero) {
  // clang-format off
  const PositionCase cases[] = {
      {"break to row 10 of a 4-row pattern", {4, 4}, {0, 1}, 0, {{0, 0, 0, {0, 0, 0, 0x0D, 0x10}}},
       {{0, 0}, {1, 0}, {1, 1}}},
      {"loop row left over from a longer pattern", {8, 2}, {0, 1}, 0,
       {{0, 6, 0, {0, 0, 0, 0x0E, 0x60}}, {1, 1, 0, {0, 0, 0, 0x0E, 0x61}}},
       {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {1, 0}, {1, 1}, {1, 0}, {1, 1}, {0, 0}}},
  };
  // clang-format on
  for (const PositionCase& c : cases) {
    auto loaded = test::Load(Build(c));
    ASSERT_EQ(loaded->error, LoadError::Ok) << c.name;
    ExpectTrace(Trace(*loaded, static_cast<int>(c.expected.size())), c.expected, c.name);
  }
}

TEST(RenderTest, StopAtEndEndsOnTheLastRowWithoutConvertingIt) {
  PositionCase c{"", {2, 2}, {0, 1}, 0, {}, {}};
  auto loaded = test::Load(Build(c));
  std::vector<int16_t> ring(kRingBlocks * kBlockFrames * 2, 0x1234);
  int ended = -1;
  const auto trace = Trace(*loaded, 10, true, &ended, &ring);
  ExpectTrace(trace, {{0, 0}, {0, 1}, {1, 0}}, "stop at end");
  EXPECT_EQ(ended, 3) << "the fourth block starts the last row and ends playback";
  EXPECT_EQ(ring[3 * kBlockFrames * 2], 0x1234) << "the ending block is not converted";
  EXPECT_EQ(ring[2 * kBlockFrames * 2], 0) << "the blocks before it are";
}

// Speed 0 makes every tick a first tick; EE lengthens a row by y x speed ticks.
TEST(RenderTest, SpeedZeroAndPatternDelayCountTicks) {
  struct Case {
    const char* name;
    uint16_t tempo;
    XmCell cell;
    int ticksPerRow0;
  } cases[] = {
      {"speed 0", 0, {}, 1},
      {"speed 3", 3, {}, 3},
      {"speed 2 with EE2", 2, {0, 0, 0, 0x0E, 0xE2}, 6},
      {"F00 sets speed 0", 4, {0, 0, 0, 0x0F, 0x00}, 1},
  };
  for (const Case& c : cases) {
    XmModule m;
    m.channels = 1;
    m.tempo = c.tempo;
    m.patterns[0].rows = 8;
    m.patterns[0].At(0, 0, 1) = c.cell;
    auto loaded = test::Load(m);
    int ticks = 0;
    loaded->song().framesPerTick = kBlockFrames;
    int16_t block[kBlockFrames * 2];
    while (ticks < 50) {
      RenderBlock(*loaded->render, block);
      ++ticks;
      if (loaded->song().tick == 0) break;
    }
    EXPECT_EQ(ticks, c.ticksPerRow0) << c.name;
    EXPECT_EQ(loaded->song().extraTicks, 0) << c.name;
  }
}

// Two notes of a looped sine, the second starting halfway through a tick.
XmModule ToneModule() {
  XmModule m;
  m.channels = 2;
  xmfixture::XmSample s;
  for (int i = 0; i < 64; ++i) s.frames.push_back(static_cast<int16_t>(std::lround(20000 * std::sin(i * 0.19634954))));
  s.loopType = 1;
  s.loopLength = 64;
  m.instruments.push_back(xmfixture::OneSampleInstrument(s));
  m.patterns[0].At(0, 0, 2) = {49, 1, 0, 0, 0};
  m.patterns[0].At(4, 1, 2) = {61, 1, 0x30, 0, 0};
  return m;
}

// 16 blocks, once round the ring.
std::vector<int16_t> Render16(RenderState& render) {
  std::vector<int16_t> pcm;
  for (int b = 0; b < 16; ++b) {
    int16_t block[kBlockFrames * 2];
    EXPECT_EQ(RenderBlock(render, block), BlockResult::Rendered);
    pcm.insert(pcm.end(), block, block + kBlockFrames * 2);
  }
  return pcm;
}

// A tick boundary inside a block: the mix is cut there and both parts are
// rendered; a note sounds and the same module renders the same twice, and
// again when StartSong starts the played song over.
TEST(RenderTest, NotesSoundAndRenderingRepeats) {
  std::vector<int16_t> first;
  for (int run = 0; run < 2; ++run) {
    auto loaded = test::Load(ToneModule());
    ASSERT_EQ(loaded->error, LoadError::Ok);
    const std::vector<int16_t> pcm = Render16(*loaded->render);
    if (run == 0) {
      first = pcm;
      continue;
    }
    EXPECT_TRUE(pcm == first) << "rendering must repeat exactly";
    ASSERT_EQ(StartSong(loaded->song(), loaded->heap), LoadError::Ok);
    EXPECT_TRUE(Render16(*loaded->render) == first) << "a started-over song must play as a loaded one";
  }
  int loud = 0;
  for (int16_t v : first) loud += std::abs(v) > 1000;
  EXPECT_GT(loud, 1000) << "the notes must sound";
  EXPECT_EQ(first[0], 0) << "a note fades in from silence";
}

// Samples whose pairs PrepareSamples did not lay out (no room in the heap)
// mix without them, to the same bits.
TEST(RenderTest, SamplesWithoutPairsMixTheSame) {
  auto prepared = test::Load(ToneModule());
  ASSERT_EQ(prepared->error, LoadError::Ok);
  const std::vector<uint8_t> bytes = xmfixture::BuildXm(ToneModule());
  ArenaHeap heap;
  ASSERT_TRUE(heap.Create());
  auto bare = std::make_unique<RenderState>();
  ASSERT_EQ(ReadModule(bare->song, bytes::ByteSpan(bytes), heap), LoadError::Ok);
  ASSERT_EQ(StartSong(bare->song, heap), LoadError::Ok);
  EXPECT_EQ(bare->song.instruments[0].samples[0]->pairs, nullptr);
  EXPECT_EQ(prepared->song().instruments[0].samples[0]->pairs != nullptr, MixUsesPairs());
  EXPECT_TRUE(Render16(*bare) == Render16(*prepared->render));
}

// End to end through the sequencer: C-4 plays a sample at 8363 Hz, so a
// 64-frame sine period sounds at 8363 / 64 = 130.67 Hz.
TEST(RenderTest, MiddleCPlaysAtItsFrequency) {
  XmModule m;
  m.channels = 1;
  xmfixture::XmSample s;
  s.is16 = true;
  for (int i = 0; i < 64; ++i) s.frames.push_back(static_cast<int16_t>(std::lround(20000 * std::sin(i * 0.09817477))));
  s.loopType = 1;
  s.loopLength = 64;
  m.instruments.push_back(xmfixture::OneSampleInstrument(s));
  m.patterns[0].At(0, 0, 1) = {49, 1, 0, 0, 0};
  auto loaded = test::Load(m);
  ASSERT_EQ(loaded->error, LoadError::Ok);
  int crossings = 0;
  int16_t previous = 0;
  const int blocks = 48;  // about a second
  for (int b = 0; b < blocks; ++b) {
    int16_t block[kBlockFrames * 2];
    RenderBlock(*loaded->render, block);
    for (int i = 0; i < kBlockFrames; ++i) {
      const int16_t left = block[2 * i];
      if (b > 0 && (left < 0) != (previous < 0)) ++crossings;
      previous = left;
    }
  }
  const double seconds = (blocks - 1) * kBlockFrames / 48000.0;
  EXPECT_NEAR(crossings / (2 * seconds), 8363.0 / 64, 1.0);
}

}  // namespace
}  // namespace music
