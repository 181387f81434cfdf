// The music pre-flight of make: the player's own loader decides, and the
// length is what the player plays before the song repeats.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "tests/fixtures/xm/xm_writer.h"
#include "tools/stubsmith/ship/song_check.h"

namespace stubsmith {
namespace {

using xmfixture::XmInstrument;
using xmfixture::XmModule;

TEST(CheckSong, ReportsChannelsLengthAndLoopPoint) {
  struct Case {
    const char* what;
    std::function<void(XmModule&)> shape;
    const char* line;
  };
  // clang-format off
  const Case cases[] = {
      // 64 rows of 6 ticks of 960 frames.
      {"one pattern", [](XmModule&) {}, "XM 1.04, 4 channels, 7.7 s, loops to 0:00.0"},
      // Two orders of 64 rows of 3 ticks of 800 frames; back to the second.
      {"two orders, faster, restart 1", [](XmModule& m) {
         m.channels = 8, m.songLength = 2, m.orders = {0, 0}, m.tempo = 3, m.bpm = 150, m.restart = 1;
       }, "XM 1.04, 8 channels, 6.4 s, loops to 0:03.2"},
      // Nested pattern loops on every channel: 16 to the power of 8 rows.
      {"never ends", [](XmModule& m) {
         m.channels = 8;
         m.patterns[0].rows = 16;
         for (int ch = 0; ch < 8; ++ch) {
           m.patterns[0].At(0, ch, 8) = {0, 0, 0, 0x0E, 0x60};
           m.patterns[0].At(1 + ch, ch, 8) = {0, 0, 0, 0x0E, 0x6F};
         }
       }, "XM 1.04, 8 channels, does not end or repeat within 262144 rows"},
  };
  // clang-format on
  for (const Case& c : cases) {
    XmModule m;
    c.shape(m);
    std::vector<uint8_t> file = xmfixture::BuildXm(m);
    SongReport report;
    std::string error;
    ASSERT_TRUE(CheckSong(file, report, error)) << c.what << ": " << error;
    EXPECT_EQ(SongLine(report), c.line) << c.what;
  }
}

// The title as xmrender --info shows it: the module format's own reading, a
// control byte shown as '.', trailing blanks and zeros dropped.
TEST(CheckSong, TitleIsTheOneTheFormatReads) {
  std::vector<uint8_t> file = xmfixture::BuildXm({});
  const uint8_t title[20] = {'T', 'u', 'n', 'e', 1, 'T', 'w', 'o', ' ', ' '};
  std::copy(std::begin(title), std::end(title), file.begin() + 17);
  SongReport report;
  std::string error;
  ASSERT_TRUE(CheckSong(file, report, error)) << error;
  EXPECT_EQ(report.title, "Tune.Two");
}

// The counting itself is the shared routine's (tools_common_test); here, that
// make hears of a cut and of a missing ID text, and refuses another format.
TEST(CheckSong, WarnsOfACutOrUnmarkedModuleAndRefusesOtherFormats) {
  XmModule m;
  XmInstrument instrument = xmfixture::OneSampleInstrument({});
  instrument.samples.back().frames.assign(1000, 0x1000);
  m.instruments.push_back(instrument);
  m.patterns[0].At(0, 0, 4) = {49, 1, 0, 0, 0};
  std::vector<uint8_t> file = xmfixture::BuildXm(m);
  SongReport report;
  std::string error;
  ASSERT_TRUE(CheckSong(file, report, error)) << error;
  EXPECT_TRUE(SongWarnings(file, report).empty());
  file.resize(file.size() - 300);  // in the sample's 1000 bytes
  std::fill(file.begin(), file.begin() + 17, ' ');
  ASSERT_TRUE(CheckSong(file, report, error)) << error;
  EXPECT_EQ(SongWarnings(file, report),
            (std::vector<std::string>{
                "does not start with the XM signature; the program plays it all the same",
                "the module is cut short: 300 bytes of it are missing, which the player plays as silence"}));
  std::vector<uint8_t> wav(44, 0);
  std::copy_n("RIFF\x24\0\0\0WAVE", 12, wav.begin());
  EXPECT_FALSE(CheckSong(wav, report, error));
  EXPECT_EQ(error, "not an XM module: it looks like a WAV file");
}

// A song the program plays as silence, found by rendering it once; the
// version a module names, and what an older one means.
TEST(CheckSong, SaysWhenTheProgramWillNotPlayItAsItsTrackerWould) {
  XmModule m;
  m.instruments.push_back(xmfixture::OneSampleInstrument({}));
  m.instruments[0].samples[0].frames.assign(500, 0);  // a note on a sample of zeros
  m.patterns[0].At(0, 0, 4) = {49, 1, 0, 0, 0};
  std::vector<uint8_t> file = xmfixture::BuildXm(m);
  SongReport report;
  std::string error;
  ASSERT_TRUE(CheckSong(file, report, error)) << error;
  EXPECT_EQ(SongWarnings(file, report),
            (std::vector<std::string>{"rendered as the program plays it, the song once, 0:07.7, is silent "
                                      "throughout: the program plays no music with this module"}));
  // The same note heard in its last row only: not silent.
  m.instruments[0].samples[0].frames.assign(500, 9000);
  m.patterns[0].At(0, 0, 4) = {};
  m.patterns[0].At(63, 0, 4) = {49, 1, 0, 0, 0};
  file = xmfixture::BuildXm(m);
  ASSERT_TRUE(CheckSong(file, report, error)) << error;
  EXPECT_TRUE(SongWarnings(file, report).empty());

  m.version = 0x0102;
  file = xmfixture::BuildXm(m);
  ASSERT_TRUE(CheckSong(file, report, error)) << error;
  EXPECT_EQ(SongLine(report).rfind("XM 1.02, 4 channels", 0), 0u) << SongLine(report);
  const std::string older =
      "XM version 1.02 is an older layout than the 1.04 the program reads, so the program will not play it as "
      "its tracker would; load it into a tracker and save it again, as version 1.04";
  EXPECT_EQ(SongWarnings(file, report), std::vector<std::string>{older});
  file.resize(file.size() - 100);  // a cut is not worth counting in a layout read wrongly
  ASSERT_TRUE(CheckSong(file, report, error)) << error;
  EXPECT_EQ(SongWarnings(file, report), std::vector<std::string>{older});
  m.channels = 0;
  file = xmfixture::BuildXm(m);
  EXPECT_FALSE(CheckSong(file, report, error));
  EXPECT_EQ(error, "the player refuses the song: channel count is 0 or above 64; " + older);

  // More samples in an instrument than the player takes.
  m = XmModule{};
  m.instruments = {XmInstrument{}, XmInstrument{}};
  m.instruments[1].samples.assign(17, xmfixture::XmSample{});
  file = xmfixture::BuildXm(m);
  EXPECT_FALSE(CheckSong(file, report, error));
  EXPECT_EQ(error,
            "the player refuses the song: an instrument has more than 16 samples; the program refuses the whole "
            "module and plays no music with it (an XM instrument holds 16 samples); load it into a tracker, move "
            "each instrument's samples past the 16th into an instrument of their own, and save it again");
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
