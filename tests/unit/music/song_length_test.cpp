// MeasureSong on crafted modules: where the song ends or first comes back to
// a state it has played, and how many frames that is, against lengths worked
// out by hand from rows, speeds and tempos.
#include <gtest/gtest.h>

#include <functional>

#include "music/core/song_length.h"
#include "tests/unit/music/music_test_util.h"

namespace music {
namespace {

using xmfixture::XmCell;
using xmfixture::XmModule;
using xmfixture::XmPattern;

// Frames of one row at a speed and BPM.
constexpr uint64_t Row(int speed, int bpm) { return static_cast<uint64_t>(speed) * (120000 / bpm); }
constexpr uint64_t R6 = Row(6, 125);  // the modules' default

XmPattern Rows(uint16_t rows) {
  XmPattern p;
  p.rows = rows;
  return p;
}

// Orders 0, 1, 2 of patterns 0, 1, 2 with 64, 16 and 8 rows, speed 6, BPM 125.
XmModule ThreeOrders() {
  XmModule m;
  m.channels = 4;
  m.songLength = 3;
  m.orders = {0, 1, 2};
  m.patterns = {Rows(64), Rows(16), Rows(8)};
  return m;
}

void Put(XmModule& m, int pattern, int row, int channel, uint8_t effect, uint8_t param) {
  XmCell& cell = m.patterns[pattern].At(row, channel, m.channels);
  cell.effect = effect;
  cell.param = param;
}

TEST(MeasureSongTest, FindsTheEndOrTheFirstRepeat) {
  struct Case {
    const char* what;
    std::function<void(XmModule&)> shape;
    SongEnd end;
    uint64_t frames, loopFrames;
  };
  const uint64_t all = 88 * R6;  // the three orders once
  const Case cases[] = {
      {"plain order list: back to order 0 as it began", [](XmModule&) {}, SongEnd::Loops, all, 0},
      {"restart position 1", [](XmModule& m) { m.restart = 1; }, SongEnd::Loops, all, 64 * R6},
      {"restart position past the song length plays order 0", [](XmModule& m) { m.restart = 3; }, SongEnd::Loops, all,
       0},
      {"D00 on the last order", [](XmModule& m) { Put(m, 2, 3, 1, 0x0D, 0x00); }, SongEnd::Loops, 84 * R6, 0},
      {"D05 on the last order goes to row 5 of order 0", [](XmModule& m) { Put(m, 2, 3, 1, 0x0D, 0x05); },
       SongEnd::Loops, 84 * R6, 5 * R6},
      {"B00 in the middle order", [](XmModule& m) { Put(m, 1, 9, 0, 0x0B, 0x00); }, SongEnd::Loops, 74 * R6, 0},
      {"B01 back to the middle", [](XmModule& m) { Put(m, 2, 7, 2, 0x0B, 0x01); }, SongEnd::Loops, all, 64 * R6},
      // Rows 0..3 of order 1 play three times, 24 rows in all.
      {"pattern loop inside the looping part",
       [](XmModule& m) {
         Put(m, 1, 0, 3, 0x0E, 0x60);
         Put(m, 1, 3, 3, 0x0E, 0x62);
         Put(m, 2, 7, 0, 0x0B, 0x01);
       },
       SongEnd::Loops, (64 + 24 + 8) * R6, 64 * R6},
      // The jump back finds speed 3 where the song began at 6: nothing of the
      // second pass has been played before until the row that set speed 3.
      {"speed change inside the loop",
       [](XmModule& m) {
         Put(m, 1, 4, 0, 0x0F, 0x03);
         Put(m, 2, 7, 0, 0x0B, 0x00);
       },
       SongEnd::Loops, 68 * R6 + 20 * Row(3, 125) + 68 * Row(3, 125), 68 * R6},
      {"tempo change inside the loop",
       [](XmModule& m) {
         Put(m, 1, 4, 0, 0x0F, 150);
         Put(m, 2, 7, 0, 0x0B, 0x00);
       },
       SongEnd::Loops, 68 * R6 + 20 * Row(6, 150) + 68 * Row(6, 150), 68 * R6},
      // A row that sets the speed itself is the same row whatever came before.
      {"speed set again on the first row",
       [](XmModule& m) {
         Put(m, 0, 0, 0, 0x0F, 0x06);
         Put(m, 1, 4, 0, 0x0F, 0x03);
         Put(m, 2, 7, 0, 0x0B, 0x00);
       },
       SongEnd::Loops, (64 + 4) * R6 + 20 * Row(3, 125), 0},
      {"F00: rows of one tick", [](XmModule& m) { Put(m, 0, 0, 0, 0x0F, 0x00); }, SongEnd::Loops, 88 * Row(1, 125), 0},
      {"pattern delay", [](XmModule& m) { Put(m, 1, 2, 0, 0x0E, 0xE3); }, SongEnd::Loops, all + 3 * R6, 0},
      // The wrap finds speed 3 at order 1: the order list ends there.
      {"order list ends in a new state",
       [](XmModule& m) {
         Put(m, 1, 4, 0, 0x0F, 0x03);
         m.restart = 1;
       },
       SongEnd::EndsOrderList, (64 + 4) * R6 + 20 * Row(3, 125), 64 * R6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XmModule m = ThreeOrders();
    c.shape(m);
    auto loaded = test::Load(m);
    ASSERT_EQ(loaded->error, LoadError::Ok);
    const SongLength length = MeasureSong(loaded->song());
    EXPECT_EQ(length.end, c.end);
    EXPECT_EQ(length.frames, c.frames) << "rows " << length.rows;
    EXPECT_EQ(length.loopFrames, c.loopFrames);
  }
}

// Nested pattern loops on every channel: 16 to the power of the channels.
TEST(MeasureSongTest, GivesUpAtTheCapOnRows) {
  XmModule m;
  m.channels = 8;
  m.patterns = {Rows(16)};
  for (int ch = 0; ch < 8; ++ch) {
    Put(m, 0, 0, ch, 0x0E, 0x60);
    Put(m, 0, 1 + ch, ch, 0x0E, 0x6F);
  }
  for (uint32_t cap : {1000u, kSongMaxRows}) {
    auto loaded = test::Load(m);
    const SongLength length = MeasureSong(loaded->song(), cap);
    EXPECT_EQ(length.end, SongEnd::TooLong);
    EXPECT_EQ(length.rows, cap);
    EXPECT_EQ(length.frames, cap * R6);
  }
}

TEST(ClockTextTest, MinutesSecondsAndRoundedDecimals) {
  const struct {
    uint64_t frames;
    int decimals;
    const char* text;
  } cases[] = {
      {0, 1, "0:00.0"},       {4139310, 3, "1:26.236"},   {2399, 1, "0:00.0"},    {2400, 1, "0:00.1"},
      {2879999, 1, "1:00.0"}, {178824000, 2, "62:05.50"}, {47999, 3, "0:01.000"}, {100, 0, "0:00.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClockText(c.frames, c.decimals), c.text) << c.frames;
}

}  // namespace
}  // namespace music
