// The volume column and the effect column, traced tick by tick through the
// sequencer, and the position effects as ProcessRow leaves them.
#include <gtest/gtest.h>

#include <vector>

#include "music/core/sequencer.h"
#include "music/core/voice.h"

#include "tests/unit/sequencer/song_builder.h"
#include "tests/unit/sequencer/trace.h"

namespace music {
namespace {

using test::Collect;
using test::RunTick;
using test::SameTrace;
using test::SongBuilder;

enum class Probe { Volume, Period, PitchOffset, Panning, OutVolume, SlotIndex, Global };

int32_t Read(SongBuilder& b, Probe probe) {
  const Channel& c = b.channel(0);
  switch (probe) {
    case Probe::Volume: return c.volume;
    case Probe::Period: return c.period;
    case Probe::PitchOffset: return c.pitchOffset;
    case Probe::Panning: return c.panning;
    case Probe::OutVolume: return c.slot->outVolume;
    case Probe::SlotIndex: return static_cast<int32_t>(c.slot - &b.voice(0).slot[0]);
    case Probe::Global: return b.song().globalVolume;
  }
  return 0;
}

// Channel 0 plays rows 0.. of the cells given, with one instrument whose
// sample has volume 32 and panning 128; the trace has one value per tick.
struct TraceCase {
  const char* name;
  int speed;
  std::vector<Cell> rows;
  Probe probe;
  std::vector<int32_t> want;
};

class EffectTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(EffectTrace, PerTick) {
  const TraceCase& c = GetParam();
  SongBuilder b(1);
  b.AddSample(0, 1000, 32, 128);
  b.song().speed = c.speed;
  for (size_t r = 0; r < c.rows.size(); ++r) b.At(0, static_cast<int>(r), 0) = c.rows[r];
  const auto got = Collect(b, static_cast<int>(c.want.size()), [&] { return Read(b, c.probe); });
  EXPECT_TRUE(SameTrace(c.name, got, c.want));
}

constexpr Cell Note(uint8_t volume = 0, uint8_t effect = 0, uint8_t param = 0) {
  return Cell{49, 1, volume, effect, param};
}
constexpr Cell Fx(uint8_t effect, uint8_t param, uint8_t volume = 0) { return Cell{0, 0, volume, effect, param}; }

// clang-format off
INSTANTIATE_TEST_SUITE_P(VolumeColumn, EffectTrace, ::testing::Values(
    TraceCase{"set 0x40", 2, {Note(0x40)}, Probe::Volume, {48, 48}},
    TraceCase{"0x50 is 64", 1, {Note(0x50)}, Probe::Volume, {64}},
    TraceCase{"0x51 does nothing", 1, {Note(0x51)}, Probe::Volume, {32}},
    TraceCase{"0x65 every tick", 3, {Note(0x65)}, Probe::Volume, {27, 22, 17}},
    TraceCase{"0x85 once", 3, {Note(0x85)}, Probe::Volume, {27, 27, 27}},
    TraceCase{"0x75 every tick", 3, {Note(0x75)}, Probe::Volume, {37, 42, 47}},
    TraceCase{"0x95 once", 3, {Note(0x95)}, Probe::Volume, {37, 37, 37}},
    TraceCase{"0xC4 panning", 2, {Note(0xC4)}, Probe::Panning, {64, 64}},
    TraceCase{"0xD2 every tick", 3, {Note(0xD2)}, Probe::Panning, {126, 124, 122}},
    TraceCase{"0xE2 every tick", 3, {Note(0xE2)}, Probe::Panning, {130, 132, 134}},
    // Speed 4 from 0xA4, then depth 8 on every tick: sine 0, 49, 90.
    TraceCase{"0xA4 then 0xB8", 3, {Note(0xA4), Fx(0, 0, 0xB8)}, Probe::PitchOffset,
              {0, 0, 0, 0, 0, 6}},
    // The note of the cell sets the period at once; no slide, no restart.
    TraceCase{"0xF1 with a note: period", 3, {Note(), Cell{61, 0, 0xF1, 0, 0}}, Probe::Period,
              {4608, 4608, 4608, 3840, 3840, 3840}},
    TraceCase{"0xF1 with a note: no restart", 3, {Note(), Cell{61, 0, 0xF1, 0, 0}},
              Probe::SlotIndex, {0, 0, 0, 0, 0, 0}},
    TraceCase{"plain note restarts", 3, {Note(), Cell{61, 0, 0, 0, 0}}, Probe::SlotIndex,
              {0, 0, 0, 1, 1, 1}},
    // Effect 3 with speed 0 sets the target without moving; 0xF1 then slides.
    TraceCase{"0xF1 slides without a note", 3, {Note(), Cell{61, 0, 0, 3, 0}, Fx(0, 0, 0xF1)},
              Probe::Period, {4608, 4608, 4608, 4608, 4608, 4608, 4608, 4544, 4480}}));
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(Effects, EffectTrace, ::testing::Values(
    TraceCase{"arpeggio 037", 6, {Note(0, 0, 0x37)}, Probe::PitchOffset, {0, 192, 448, 0, 192, 448}},
    TraceCase{"1xx up, then memory", 3, {Note(0, 1, 0x10), Fx(1, 0)}, Probe::Period,
              {4608, 4544, 4480, 4480, 4416, 4352}},
    TraceCase{"1FF stops at 56", 3, {Cell{96, 1, 0, 1, 0xFF}}, Probe::Period, {1600, 580, 56}},
    TraceCase{"2xx down", 3, {Note(0, 2, 0x08)}, Probe::Period, {4608, 4640, 4672}},
    TraceCase{"3xx slides to the target", 3, {Note(), Cell{61, 0, 0, 3, 0x10}}, Probe::Period,
              {4608, 4608, 4608, 4608, 4544, 4480}},
    TraceCase{"4xy vibrato", 4, {Note(0, 4, 0x48)}, Probe::PitchOffset, {0, 6, 11, 14}},
    TraceCase{"7xy tremolo that stops stays", 3, {Note(0, 7, 0x44), Fx(0, 0)}, Probe::OutVolume,
              {64, 64, 76, 76, 76, 76}},
    TraceCase{"8xx panning", 1, {Note(0, 8, 0x40)}, Probe::Panning, {64}},
    TraceCase{"A0F then A00", 3, {Cell{49, 1, 0x50, 0x0A, 0x0F}, Fx(0x0A, 0)}, Probe::Volume,
              {64, 49, 34, 34, 19, 4}},
    // 5 and 6 slide with the memory that A left.
    TraceCase{"A02, then 500 and 600", 2, {Note(0, 0x0A, 0x02), Fx(0x05, 0), Fx(0x06, 0)},
              Probe::Volume, {32, 30, 30, 28, 28, 26}},
    TraceCase{"Axy up wins over down", 2, {Note(0, 0x0A, 0x2F)}, Probe::Volume, {32, 34}},
    TraceCase{"C20", 1, {Note(0, 0x0C, 0x20)}, Probe::Volume, {32}},
    TraceCase{"C50 limited", 1, {Note(0, 0x0C, 0x50)}, Probe::Volume, {64}},
    TraceCase{"G50 at most 64", 1, {Note(0, 0x10, 0x50)}, Probe::Global, {64}},
    TraceCase{"G20", 1, {Note(0, 0x10, 0x20)}, Probe::Global, {32}},
    TraceCase{"H03 then memory", 3, {Note(0, 0x11, 0x03), Fx(0x11, 0)}, Probe::Global,
              {64, 61, 58, 58, 55, 52}},
    TraceCase{"Hx0 stops at 64", 2, {Note(0, 0x11, 0xF0)}, Probe::Global, {64, 64}},
    TraceCase{"P slide stops at 255", 3, {Note(0, 8, 0xFE), Fx(0x19, 0x20)}, Probe::Panning,
              {254, 254, 254, 254, 255, 255}},
    TraceCase{"P slide down", 3, {Note(0, 0x19, 0x0F)}, Probe::Panning, {128, 113, 98}},
    TraceCase{"R12 volume", 6, {Note(0, 0x1B, 0x12)}, Probe::Volume, {32, 32, 31, 31, 30, 30}},
    TraceCase{"R12 restarts", 6, {Note(0, 0x1B, 0x12)}, Probe::SlotIndex, {0, 0, 1, 1, 0, 0}},
    TraceCase{"R00 keeps R12", 3, {Note(0, 0x1B, 0x12), Fx(0x1B, 0)}, Probe::Volume,
              {32, 32, 31, 31, 31, 30}},
    TraceCase{"RF3 doubles", 4, {Note(0, 0x1B, 0xF3)}, Probe::Volume, {32, 32, 32, 64}},
    TraceCase{"R63 two thirds", 4, {Note(0, 0x1B, 0x63)}, Probe::Volume, {32, 32, 32, 21}},
    // 3 ticks on, 4 off, carried across rows by the counter.
    TraceCase{"T23", 3, {Note(0, 0x1D, 0x23), Fx(0x1D, 0), Fx(0x1D, 0), Fx(0x1D, 0)}, Probe::OutVolume,
              {64, 64, 64, 0, 0, 0, 0, 64, 64, 64, 0, 0}},
    // The 0x61 slide of the cell reaches -1 on an off tick, which stays silent.
    TraceCase{"T01 off below volume 0", 3, {Note(0x12), Fx(0x1D, 0x01, 0x61)}, Probe::OutVolume,
              {4, 4, 4, 2, 0, 0}},
    TraceCase{"X13 then memory", 2, {Note(0, 0x21, 0x13), Fx(0x21, 0x10)}, Probe::Period,
              {4605, 4605, 4602, 4602}},
    TraceCase{"X24", 1, {Note(0, 0x21, 0x24)}, Probe::Period, {4612}},
    TraceCase{"X34 ignored", 1, {Note(0, 0x21, 0x34)}, Probe::Period, {4608}}));
// clang-format on

INSTANTIATE_TEST_SUITE_P(
    Extended, EffectTrace,
    ::testing::Values(
        TraceCase{"E12 then memory", 2, {Note(0, 0x0E, 0x12), Fx(0x0E, 0x10)}, Probe::Period, {4600, 4600, 4592, 4592}},
        TraceCase{"E23", 1, {Note(0, 0x0E, 0x23)}, Probe::Period, {4620}},
        TraceCase{"E85", 1, {Note(0, 0x0E, 0x85)}, Probe::Panning, {80}},
        TraceCase{"E93 restarts on tick 3", 6, {Note(0, 0x0E, 0x93)}, Probe::SlotIndex, {0, 0, 0, 1, 1, 1}},
        TraceCase{"EA2 then EB0", 2, {Note(0, 0x0E, 0xA2), Fx(0x0E, 0xB0)}, Probe::Volume, {34, 34, 36, 36}},
        TraceCase{"EB3", 1, {Note(0, 0x0E, 0xB3)}, Probe::Volume, {29}},
        TraceCase{"EC3", 6, {Note(0, 0x0E, 0xC3)}, Probe::Volume, {32, 32, 32, 0, 0, 0}},
        TraceCase{"EC0 does nothing", 6, {Note(0, 0x0E, 0xC0)}, Probe::Volume, {32, 32, 32, 32, 32, 32}}));

TEST(EffectArpeggio, AmigaOffsetIsAPeriodDifference) {
  SongBuilder b(1);
  b.AddSample(0, 1000);
  b.song().linearFrequencies = false;
  b.song().speed = 3;
  b.Put(0, 0, 0, 49, 1, 0, 0, 0x37);
  const auto got = Collect(b, 3, [&] { return b.channel(0).pitchOffset; });
  EXPECT_TRUE(SameTrace("pitchOffset", got, {0, AmigaPeriod(51, 0) - 1712, AmigaPeriod(55, 0) - 1712}));
  EXPECT_LT(got[1], 0);  // a shorter period: the pitch rises
}

// Slides that nothing limits wrap around in 32 bits when left running long
// enough; the sanitizer build checks that no signed overflow happens on the way.
TEST(EffectSlides, UnlimitedSlidesWrapAround) {
  SongBuilder b(1);
  b.AddSample(0, 1000);
  b.song().speed = 3;
  b.Put(0, 0, 0, 49, 1, 0xE1, 0x02, 0xFF);  // pan right by 1 a tick, portamento down by 1020
  RunTick(b.song());
  b.channel(0).period = INT32_MAX - 1000;
  b.channel(0).panning = INT32_MAX;
  RunTick(b.song());
  EXPECT_EQ(b.channel(0).period, INT32_MIN + 19);
  EXPECT_EQ(b.channel(0).panning, INT32_MIN);
}

// EE2 at speed 6: the row lasts 18 ticks, and the arpeggio of another channel
// keeps cycling by the tick counter through the extra ticks.
TEST(EffectPatternDelay, RowLastsEighteenTicks) {
  SongBuilder b(2);
  b.AddSample(0, 1000);
  b.Put(0, 0, 0, 49, 1, 0, 0, 0x37);
  b.Put(0, 0, 1, 0, 0, 0, 0x0E, 0xE2);
  std::vector<int32_t> rows, offsets, wantRows, wantOffsets;
  for (int t = 0; t < 19; ++t) {
    test::RunTick(b.song());
    rows.push_back(b.song().row);
    offsets.push_back(b.channel(0).pitchOffset);
    wantRows.push_back(t < 18 ? 0 : 1);
    wantOffsets.push_back(t == 18 ? 0 : t % 3 == 1 ? 192 : t % 3 == 2 ? 448 : 0);
  }
  EXPECT_TRUE(SameTrace("row", rows, wantRows));
  EXPECT_TRUE(SameTrace("pitchOffset", offsets, wantOffsets));
}

TEST(EffectSpeed, SetsSpeedOrTempo) {
  const struct {
    uint8_t param;
    int32_t speed;
    uint32_t frames;
  } cases[] = {
      {0x1F, 31, 960},
      {0x20, 6, 3750},
      {0x00, 0, 960},
      {0xFF, 6, 470},
  };
  for (const auto& c : cases) {
    SongBuilder b(1);
    b.Put(0, 0, 0, 0, 0, 0, 0x0F, c.param);
    ProcessRow(b.song());
    EXPECT_EQ(b.song().speed, c.speed) << "F" << std::hex << int(c.param);
    EXPECT_EQ(b.song().framesPerTick, c.frames) << "F" << std::hex << int(c.param);
  }
  // Speed 0 makes every tick a row's first tick.
  SongBuilder b(1);
  b.song().speed = 0;
  for (int t = 0; t < 3; ++t) test::RunTick(b.song());
  EXPECT_EQ(b.song().row, 2);
}

// What ProcessRow leaves in the pending order and row, channel 0 first.
TEST(EffectPosition, JumpsAndBreaks) {
  const struct {
    const char* name;
    int32_t order;
    Cell first, second;
    int32_t pendingOrder, pendingRow;
  } cases[] = {
      {"D32", 0, {0, 0, 0, 0x0D, 0x32}, {}, 1, 32},
      {"D32 on the last order", 7, {0, 0, 0, 0x0D, 0x32}, {}, 0, 32},
      {"D digits unchecked", 0, {0, 0, 0, 0x0D, 0x3F}, {}, 1, 45},
      {"B05 then D10", 0, {0, 0, 0, 0x0B, 0x05}, {0, 0, 0, 0x0D, 0x10}, 5, 10},
      {"D10 then B05", 0, {0, 0, 0, 0x0D, 0x10}, {0, 0, 0, 0x0B, 0x05}, 5, 0},
      {"B past the song", 3, {0, 0, 0, 0x0B, 0x08}, {}, 0, 0},
      {"B07", 3, {0, 0, 0, 0x0B, 0x07}, {}, 7, 0},
  };
  for (const auto& c : cases) {
    SongBuilder b(2);
    b.song().songLength = 8;
    b.song().restart = 2;
    b.song().order = c.order;
    b.song().pendingOrder = b.song().pendingRow = -1;
    b.song().jumped = 1;  // left from an earlier row: ProcessRow starts afresh
    b.At(0, 0, 0) = c.first;
    b.At(0, 0, 1) = c.second;
    ProcessRow(b.song());
    EXPECT_EQ(b.song().pendingOrder, c.pendingOrder) << c.name;
    EXPECT_EQ(b.song().pendingRow, c.pendingRow) << c.name;
  }
}

// E60 at row 4 and E62 at row 8: rows 4..8 three times, then row 9.
TEST(EffectPatternLoop, PlaysThreeTimes) {
  SongBuilder b(1);
  b.song().speed = 1;
  b.Put(0, 4, 0, 0, 0, 0, 0x0E, 0x60);
  b.Put(0, 8, 0, 0, 0, 0, 0x0E, 0x62);
  std::vector<int32_t> want = {0, 1, 2, 3};
  for (int pass = 0; pass < 3; ++pass) {
    for (int r = 4; r <= 8; ++r) want.push_back(r);
  }
  want.push_back(9);
  const auto rows = Collect(b, static_cast<int>(want.size()), [&] { return b.song().row; });
  EXPECT_TRUE(SameTrace("row", rows, want));
  EXPECT_EQ(b.channel(0).loopCount, 0);
}

// ED on a row with a new instrument and note: the old note sounds on until
// tick y, then the new one starts with its sample's volume. ED0 and ED6 at
// speed 6 never start it.
TEST(EffectNoteDelay, StartsOnTickY) {
  for (const uint8_t y : {uint8_t{3}, uint8_t{0}, uint8_t{6}}) {
    SongBuilder b(1, 1, 64, 2);
    b.AddSample(0, 1000, 32);
    b.AddSample(1, 1000, 50);
    b.Put(0, 0, 0, 49, 1);
    b.Put(0, 1, 0, 61, 2, 0, 0x0E, static_cast<uint8_t>(0xD0 | y));
    Collect(b, 6, [] { return 0; });
    std::vector<int32_t> slots, volumes, steps;
    for (int t = 0; t < 6; ++t) {
      test::RunTick(b.song());
      slots.push_back(Read(b, Probe::SlotIndex));
      volumes.push_back(Read(b, Probe::OutVolume));
      steps.push_back(static_cast<int32_t>(b.channel(0).slot->stepFrac));
    }
    const bool starts = y == 3;
    const std::string at = "ED" + std::to_string(y) + " ";
    const int32_t oldStep = 748308572, newStep = 1496617145;
    EXPECT_TRUE(
        SameTrace(at + "slot", slots, starts ? std::vector<int32_t>{0, 0, 0, 1, 1, 1} : std::vector<int32_t>(6, 0)));
    EXPECT_TRUE(SameTrace(at + "outVolume", volumes,
                          starts ? std::vector<int32_t>{64, 64, 64, 100, 100, 100} : std::vector<int32_t>(6, 64)));
    EXPECT_TRUE(SameTrace(at + "stepFrac", steps,
                          starts ? std::vector<int32_t>{oldStep, oldStep, oldStep, newStep, newStep, newStep}
                                 : std::vector<int32_t>(6, oldStep)));
  }
}

// The delayed start sets vol.value to 64 only if it was above 9, and leaves
// the panning; it applies the cell's volume column.
TEST(ExtendedEffect, NoteDelayEnvelopeQuirk) {
  const struct { int32_t before, after; } cases[] = {{10, 64}, {9, 0}, {0, 0}, {64, 64}};
  for (const auto& c : cases) {
    SongBuilder b(1);
    b.AddSample(0, 1000, 50, 200);
    b.song().speed = 3;
    b.Put(0, 0, 0, 49, 0, 0x30, 0x0E, 0xD1);
    b.channel(0).vol.value = c.before;
    b.channel(0).panning = 7;
    test::RunTick(b.song());
    test::RunTick(b.song());
    EXPECT_EQ(b.channel(0).vol.value, c.after) << "before " << c.before;
    EXPECT_EQ(b.channel(0).volume, 32) << "before " << c.before;  // 0x30 from the volume column
    EXPECT_EQ(b.channel(0).panning, 7) << "before " << c.before;
    EXPECT_EQ(b.channel(0).fadeout, 65536) << "before " << c.before;
  }
}

// 9xx: an offset inside the sample starts the note there; one past its end
// starts no note and sends a sounding note back to its first frame.
TEST(EffectRow, SampleOffsetPastEnd) {
  const struct {
    uint8_t param;
    int32_t slot;
    uint32_t position;
  } cases[] = {
      {0xFF, 0, 0},
      {0x01, 1, 256},
      {0x03, 1, 768},
      {0x04, 0, 0},
  };
  for (const auto& c : cases) {
    SongBuilder b(1);
    b.AddSample(0, 1000);
    b.song().speed = 1;
    b.Put(0, 0, 0, 49, 1);
    b.Put(0, 1, 0, 49, 1, 0, 0x09, c.param);
    test::RunTick(b.song());
    b.voice(0).slot[0].position = 500;
    b.voice(0).slot[0].positionFrac = 77;
    test::RunTick(b.song());
    EXPECT_EQ(Read(b, Probe::SlotIndex), c.slot) << "9" << std::hex << int(c.param);
    EXPECT_EQ(b.channel(0).slot->position, c.position) << "9" << std::hex << int(c.param);
    EXPECT_EQ(b.channel(0).slot->startOffset, 0u) << "9" << std::hex << int(c.param);
    EXPECT_EQ(b.channel(0).slot->positionFrac, 0u) << "9" << std::hex << int(c.param);
  }
}

// E5 writes y itself into the shared sample: a later note of the sample on
// another channel plays with it. E5F is 15, not -1.
TEST(ExtendedEffect, E5SetsFinetuneToY) {
  for (const uint8_t y : {uint8_t{7}, uint8_t{15}}) {
    SongBuilder b(2);
    Sample& s = b.AddSample(0, 1000);
    b.song().speed = 1;
    b.Put(0, 0, 0, 49, 1, 0, 0x0E, static_cast<uint8_t>(0x50 | y));
    b.Put(0, 1, 1, 49, 1);
    test::RunTick(b.song());
    EXPECT_EQ(s.finetune, y);
    EXPECT_EQ(b.channel(0).period, 4608);  // this row's note came first
    test::RunTick(b.song());
    EXPECT_EQ(b.channel(1).period, 4608 - y / 2);
  }
  // A note on BlankSample has no record to write.
  SongBuilder none(1, 1, 64, 0);
  none.Put(0, 0, 0, 49, 1, 0, 0x0E, 0x57);
  test::RunTick(none.song());
  EXPECT_EQ(BlankSample.finetune, 0);
}

// E4y and E7y set the control nibbles; bit 2 keeps the position at an
// instrument start.
TEST(ExtendedEffect, WaveControlKeepsPositions) {
  const struct {
    uint8_t e4, e7;
    uint8_t vibratoPos, tremoloPos;
  } cases[] = {
      {0x40, 0x70, 0, 0},
      {0x44, 0x70, 10, 0},
      {0x40, 0x78, 0, 20},
      {0x4E, 0x7C, 10, 20},
  };
  for (const auto& c : cases) {
    SongBuilder b(1);
    b.AddSample(0, 1000);
    b.song().speed = 1;
    b.Put(0, 0, 0, 0, 0, 0, 0x0E, c.e4);
    b.Put(0, 1, 0, 0, 0, 0, 0x0E, c.e7);
    b.Put(0, 2, 0, 49, 1);
    test::RunTick(b.song());
    test::RunTick(b.song());
    EXPECT_EQ(b.channel(0).waveControl, (c.e4 & 0x0F) | (c.e7 & 0x0F) << 4);
    b.channel(0).vibrato.pos = 10;
    b.channel(0).tremolo.pos = 20;
    test::RunTick(b.song());
    EXPECT_EQ(b.channel(0).vibrato.pos, c.vibratoPos) << std::hex << int(c.e4);
    EXPECT_EQ(b.channel(0).tremolo.pos, c.tremoloPos) << std::hex << int(c.e7);
  }
}

// L moves the volume envelope after this tick's step; the envelope goes on
// from there.
TEST(EffectEnvelopePosition, MovesVolumeEnvelope) {
  SongBuilder b(1);
  b.AddSample(0, 1000);
  Instrument& ins = b.instrument(0);
  ins.volEnv.points[0] = {0, 64};
  ins.volEnv.points[1] = {4, 32};
  ins.volEnv.points[2] = {8, 0};
  ins.volEnv.count = 3;
  ins.volEnv.type = kEnvOn;
  b.song().speed = 3;
  b.Put(0, 0, 0, 49, 1, 0, 0x15, 6);
  const auto got = Collect(b, 3, [&] { return b.channel(0).vol.value; });
  EXPECT_TRUE(SameTrace("vol.value", got, {16, 8, 0}));
}

}  // namespace
}  // namespace music
