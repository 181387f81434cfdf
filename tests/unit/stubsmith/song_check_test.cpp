// The music pre-flight of make: the player's own loader decides, and the
// length is what the player plays before the song loops.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/fixtures/xm/xm_writer.h"
#include "tools/stubsmith/song_check.h"

namespace stubsmith {
namespace {

using xmfixture::XmInstrument;
using xmfixture::XmModule;

TEST(CheckSong, ReportsChannelsAndPlayedLength) {
  struct Case {
    const char* what;
    std::function<void(XmModule&)> shape;
    int channels;
    double seconds;  // rows * speed * 2.5 / bpm
    double row;      // seconds of one row
  };
  const Case cases[] = {
      {"one pattern", [](XmModule&) {}, 4, 64 * 6 * 2.5 / 125, 6 * 2.5 / 125},
      {"two orders, faster", [](XmModule& m) {
         m.channels = 8, m.songLength = 2, m.orders = {0, 0}, m.tempo = 3, m.bpm = 150;
       }, 8, 2 * 64 * 3 * 2.5 / 150, 3 * 2.5 / 150},
  };
  for (const Case& c : cases) {
    XmModule m;
    c.shape(m);
    std::vector<uint8_t> file = xmfixture::BuildXm(m);
    SongReport report;
    std::string error;
    ASSERT_TRUE(CheckSong(file, report, error)) << c.what << ": " << error;
    EXPECT_EQ(report.channels, c.channels) << c.what;
    EXPECT_FALSE(report.endless) << c.what;
    // Whole blocks of 1024 frames. Where the song's last row ends is the
    // renderer's stop-at-end rule, so a row's worth of slack is allowed.
    EXPECT_LE(report.seconds, c.seconds + 1024.0 / 48000) << c.what;
    EXPECT_GE(report.seconds, c.seconds - c.row - 1024.0 / 48000) << c.what;
  }
}

TEST(CheckSong, CountsTheBytesOfACutModule) {
  XmModule m;
  XmInstrument instrument;
  instrument.samples.emplace_back();
  instrument.samples.back().frames.assign(1000, 0x1000);
  m.instruments.push_back(instrument);
  std::vector<uint8_t> file = xmfixture::BuildXm(m);
  SongReport report;
  std::string error;
  ASSERT_TRUE(CheckSong(file, report, error)) << error;
  EXPECT_EQ(report.missingBytes, 0u);
  file.resize(file.size() - 300);  // in the sample's 1000 bytes
  ASSERT_TRUE(CheckSong(file, report, error)) << error;
  EXPECT_EQ(report.missingBytes, 300u);
}

TEST(CheckSong, RefusesWhatThePlayerRefusesWithItsRule) {
  struct Case {
    const char* what;
    std::function<void(XmModule&)> shape;
  };
  const Case cases[] = {
      {"no channels", [](XmModule& m) { m.channels = 0; }},
      {"65 channels", [](XmModule& m) { m.channels = 65; }},
      {"song length 0", [](XmModule& m) { m.songLength = 0; }},
      {"no patterns", [](XmModule& m) { m.patterns.clear(); }},
  };
  for (const Case& c : cases) {
    XmModule m;
    c.shape(m);
    std::vector<uint8_t> file = xmfixture::BuildXm(m);
    SongReport report;
    std::string error;
    EXPECT_FALSE(CheckSong(file, report, error)) << c.what;
    EXPECT_EQ(error.rfind("the player refuses the song: ", 0), 0u) << c.what << ": " << error;
    EXPECT_GT(error.size(), std::string("the player refuses the song: ").size()) << c.what;
  }
}

}  // namespace
}  // namespace stubsmith
