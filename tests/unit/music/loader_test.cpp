// LoadModule: rejections, pattern slots and cells, instruments, sample headers
// and the sample decoders, on modules built by the XM writer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "music/core/mixer.h"
#include "tests/fixtures/xm/malformed_songs.h"
#include "tests/fixtures/xm/test_songs.h"
#include "tests/unit/music/music_test_util.h"

namespace music {
namespace {

using test::Load;
using xmfixture::XmCell;
using xmfixture::XmInstrument;
using xmfixture::XmModule;
using xmfixture::XmPattern;
using xmfixture::XmSample;

// Frame values are on the 16-bit scale, but the sample is written as 8-bit and keeps only the high
// byte of each. Only multiples of 256 come back exactly; 256 is a stored step of 1.
XmSample Frames8(std::vector<int16_t> frames) {
  XmSample s;
  s.frames = std::move(frames);
  return s;
}

// The smallest module that can carry a sample: everything but the one instrument keeps the
// writer's defaults, so a test that changes one field knows what caused the result.
XmModule WithSample(XmSample sample) {
  XmModule m;
  m.instruments.push_back(xmfixture::OneSampleInstrument(std::move(sample)));
  return m;
}

// The reference points at a sample that belongs to `loaded`, so it must not be used after that
// object is gone. The check only records a failure; a value-returning function cannot hold an
// ASSERT.
const Sample& FirstSample(test::Loaded& loaded) {
  const Sample* s = loaded.song().instruments[0].samples[0];
  EXPECT_NE(s, nullptr);
  return *s;
}

// Where the mixer reads pairs, every readable frame but the last has one, made
// from the frames as decoded, guard frames included.
void ExpectPairsOfTheFrames(const Sample& s, const std::string& name) {
  // Pairs are optional: where the mixer does not read them the loader must leave the pointer null,
  // and there is nothing further to compare.
  if (!MixUsesPairs()) {
    EXPECT_EQ(s.pairs, nullptr) << name;
    return;
  }
  // ASSERT leaves only this helper, not the test that called it, so the caller's next case still
  // runs.
  ASSERT_NE(s.pairs, nullptr) << name;
  // Each pair also needs the frame after it, so the last one, at length + 2, reads frame length +
  // 3. The cast matters: compared with an unsigned length, -4 would turn into a huge number and
  // the loop would never run.
  for (int w = -4; w <= static_cast<int>(s.length) + 2; ++w) {
    // The upper 32 bits hold the frame with a fixed offset added, the lower 32 twice the step to
    // the next frame. Frames 256 and 512 give 0x43380100 above and 512 below.
    EXPECT_EQ(static_cast<int32_t>(s.pairs[w] >> 32) - 0x43380000, s.data[w]) << name << " frame " << w;
    EXPECT_EQ(static_cast<int32_t>(s.pairs[w]), 2 * (s.data[w + 1] - s.data[w])) << name << " frame " << w;
  }
}

// One edit to a module that otherwise loads, and the result it must give. Since the starting
// module is valid, an error can come only from the edit.
struct RejectCase {
  const char* name;
  std::function<void(XmModule&)> change;
  LoadError expected;
};

TEST(LoaderTest, HeaderAndInstrumentRules) {
  // Limits are tried on both sides, such as 256 and 257 orders or 64 and 65 channels. Two counts
  // use only their low byte: 260 is 0x104 and gives 4 channels, 0x101 gives the one instrument
  // that is really there.
  const RejectCase cases[] = {
      {"valid", [](XmModule&) {}, LoadError::Ok},
      {"no patterns", [](XmModule& m) { m.patternCount = 0; }, LoadError::NoPatterns},
      {"song length 0", [](XmModule& m) { m.songLength = 0; }, LoadError::BadSongLength},
      {"song length 256", [](XmModule& m) { m.songLength = 256; }, LoadError::Ok},
      {"song length 257", [](XmModule& m) { m.songLength = 257; }, LoadError::BadSongLength},
      {"channels 0", [](XmModule& m) { m.channels = 0; }, LoadError::BadChannelCount},
      {"channels 64", [](XmModule& m) { m.channels = 64; }, LoadError::Ok},
      {"channels 65", [](XmModule& m) { m.channels = 65; }, LoadError::BadChannelCount},
      {"channels 260 reads as 4", [](XmModule& m) { m.channels = 260; }, LoadError::Ok},
      {"17 samples", [](XmModule& m) { m.instruments[0].sampleCount = 17; }, LoadError::TooManySamples},
      {"16 samples", [](XmModule& m) { m.instruments[0].samples.resize(16); }, LoadError::Ok},
      {"sample header 41", [](XmModule& m) { m.instruments[0].sampleHeaderSize = 41; }, LoadError::BadSampleHeaderSize},
      {"sample header 40", [](XmModule& m) { m.instruments[0].sampleHeaderSize = 40; }, LoadError::Ok},
      {"sample of 2^22 frames", [](XmModule& m) { m.instruments[0].samples[0].lengthBytes = 1u << 22; },
       LoadError::SampleTooLong},
      {"16-bit sample of 2^23 bytes",
       [](XmModule& m) {
         // The limit is in frames, not bytes: 2^23 bytes of 16-bit data are 2^22 frames, the same
         // first refused length as in the 8-bit case above.
         m.instruments[0].samples[0].is16 = true;
         m.instruments[0].samples[0].lengthBytes = 1u << 23;
       },
       LoadError::SampleTooLong},
      {"sample of 2^22 - 1 frames, data missing",
       [](XmModule& m) { m.instruments[0].samples[0].lengthBytes = (1u << 22) - 1; }, LoadError::Ok},
      {"instrument count above 255 uses the low byte", [](XmModule& m) { m.instrumentCount = 0x101; }, LoadError::Ok},
  };
  for (const RejectCase& c : cases) {
    // Built anew for each case because the change edits it in place; otherwise one case's bad
    // field would leak into the next.
    XmModule m = WithSample(Frames8({0, 256, 512}));
    c.change(m);
    auto loaded = Load(m);
    EXPECT_EQ(loaded->error, c.expected) << c.name << ": " << LoadErrorText(loaded->error);
  }
}

TEST(LoaderTest, EmptyOrTruncatedSourceIsJudgedOnZeros) {
  auto empty = test::LoadBytes({});
  // With no bytes every header field reads 0, so song length and channel count would be refused as
  // well. The expected error therefore also pins that the pattern count is judged before them.
  EXPECT_EQ(empty->error, LoadError::NoPatterns);
  // Cut inside the sample data: the missing bytes decode as zero deltas.
  std::vector<uint8_t> bytes = xmfixture::BuildXm(WithSample(Frames8({256, 512, 768, 1024})));
  // The four frames are stored as four deltas of 1 at the very end of the file. Dropping two
  // leaves 256 and 512, and the zero deltas then hold 512 for frames 2 and 3.
  bytes.resize(bytes.size() - 2);
  auto cut = test::LoadBytes(bytes);
  ASSERT_EQ(cut->error, LoadError::Ok);
  const Sample& s = FirstSample(*cut);
  // Read through FrameAt and not from the data directly, because frames beyond the cut are not
  // kept in memory and have to be worked out.
  EXPECT_EQ(FrameAt(s, 1), 512);
  EXPECT_EQ(FrameAt(s, 2), 512);
  EXPECT_EQ(FrameAt(s, 3), 512);
}

// What lies past the end of the bytes takes no memory: a lone header with 64
// channels that claims 65,535 patterns costs kilobytes, and a pattern cut in
// its cells keeps only the rows its bytes reach. (How cut modules sound is
// pinned by the cut songs of the reference renders.)
TEST(LoaderTest, CountsAreWeighedAgainstTheBytesThatRemain) {
  XmModule claims;
  claims.channels = 64;
  claims.patternCount = 65535;
  claims.patterns.clear();
  auto header = test::LoadBytes(xmfixture::BuildXm(claims));
  ASSERT_EQ(header->bytes.size(), 336u);
  ASSERT_EQ(header->error, LoadError::Ok);
  // Backing every claimed slot would take 64 rows of 64 channels, 4096 cells, 65,535 times over.
  // The bound shows that the claim alone reserves no cells.
  EXPECT_LT(header->heap.Used(), 64u << 10);
  EXPECT_EQ(header->song().patternSlots, 65535) << "the count the header gives stands";
  EXPECT_EQ(header->song().patterns[0].rows, 64);
  // A slot can have rows without stored cells. Whatever reads a pattern must compare the row with
  // cellRows, not rows, before it touches the cells.
  EXPECT_EQ(header->song().patterns[0].cellRows, 0);

  XmModule m;
  m.patterns[0].packing = xmfixture::CellPacking::Full;  // 5 bytes a cell, 4 channels
  m.patterns[0].At(10, 3, 4) = {49, 0, 0, 0, 0};
  std::vector<uint8_t> bytes = xmfixture::BuildXm(m);
  // 336 bytes of file header, 9 of pattern header, then 227 bytes of cells. The cut falls inside a
  // cell: 7 bytes are one whole cell and two bytes of the next.
  bytes.resize(336 + 9 + 20 * 11 + 7);  // 11 rows of 20 bytes and 7 bytes of the 12th
  auto cut = test::LoadBytes(bytes);
  ASSERT_EQ(cut->error, LoadError::Ok);
  const Pattern& p = cut->song().patterns[0];
  EXPECT_EQ(p.rows, 64);
  // A packed cell can be as short as one byte, so the room is set from the bytes left before the
  // form of the cells is known: 227 / 4 rounded up is 57, though only 11 full rows are present
  // here.
  EXPECT_EQ(p.cellRows, 57) << "227 bytes start 227 cells at most: 57 rows of 4 hold them";
  // Row 10 is the last row that is whole in the file, and channel 3 its last cell: index 43, bytes
  // 215 to 219 of the 227.
  EXPECT_EQ(p.cells[10 * 4 + 3].note, 49);

  // Samples whose data lie past the end: silent, their frames never written
  // and no pairs laid out for the mixer (which mixes them to the same bits).
  XmSample claimsLong;
  claimsLong.lengthBytes = (1u << 22) - 2;
  // An explicitly empty byte list makes the writer store no data at all while the header still
  // claims the full length.
  claimsLong.raw = std::vector<uint8_t>{};
  XmModule longSamples;
  longSamples.instruments.push_back(xmfixture::OneSampleInstrument(claimsLong));
  // Sixteen is the most samples an instrument may have. Together they claim about 67 million
  // frames, so storing them would be noticed.
  longSamples.instruments[0].samples.resize(16, claimsLong);
  auto silent = test::LoadBytes(xmfixture::BuildXm(longSamples));
  ASSERT_EQ(silent->error, LoadError::Ok);
  for (const Sample* sample : silent->song().instruments[0].samples) {
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->length, (1u << 22) - 2);
    // This holds even where the mixer uses pairs in general, so code that reads pairs must accept
    // null for a single sample.
    EXPECT_EQ(sample->pairs, nullptr);
    EXPECT_EQ(FrameAt(*sample, sample->length / 2), 0);
  }
}

// The ID text in either case of its letters; its blanks and colon are bytes
// of their own, not letters that a case-blind compare could fold into a zero
// byte or a control code.
TEST(LoaderTest, XmMarkFoldsTheCaseOfLettersOnly) {
  // A std::string with its length given, since a plain literal would end at the zero byte. The two
  // control-byte cases are those that setting bit 0x20 everywhere would let through: 0 becomes a
  // blank and 0x1A becomes a colon. The mark is 17 bytes with its final blank, so the 16-byte text
  // fails.
  const struct {
    std::string start;
    bool marked;
  } cases[] = {
      {"Extended Module: ", true},      {"extended module: ", true},
      {"EXTENDED MODULE: title", true}, {std::string("Extended\0Module: ", 17), false},
      {"Extended Module\x1a ", false},  {std::string("Extended Module:\0", 17), false},
      {"Extended Module:", false},      {"Extended Modulo: ", false},
  };
  for (const auto& c : cases) {
    const bytes::ByteSpan span(reinterpret_cast<const uint8_t*>(c.start.data()), c.start.size());
    EXPECT_EQ(HasXmMark(span), c.marked) << testing::PrintToString(c.start);
  }
}

TEST(LoaderTest, OutOfMemoryFails) {
  std::vector<uint8_t> bytes = xmfixture::BuildXm(WithSample(Frames8({1, 2, 3})));
  ArenaHeap heap;
  heap.Create();
  // Too little for even this tiny module. Running out must come back as an error code from the
  // load, not as a crash or a partly loaded song reported as Ok.
  heap.SetLimit(2000);
  auto render = std::make_unique<RenderState>();
  EXPECT_EQ(LoadModule(render->song, bytes::ByteSpan(bytes), heap), LoadError::OutOfMemory);
}

TEST(LoaderTest, SongStateStartsAtOrderZeroRowZero) {
  XmModule m = WithSample(Frames8({0}));
  // 260 is 0x104: the low byte gives the 4 channels and the high byte the 1 expected in
  // globalSlideMemory below.
  m.channels = 260;
  m.tempo = 5;
  m.bpm = 130;
  m.restart = 7;
  m.flags = 0;
  auto loaded = Load(m);
  ASSERT_EQ(loaded->error, LoadError::Ok);
  const SongState& song = loaded->song();
  EXPECT_EQ(song.numChannels, 4);
  EXPECT_EQ(song.globalSlideMemory, 1) << "the high byte of the channel count is the effect H memory";
  // The start position is held as pending, the place the song is to go to next.
  EXPECT_EQ(song.pendingOrder, 0);
  EXPECT_EQ(song.pendingRow, 0);
  EXPECT_EQ(song.globalVolume, 64);
  EXPECT_EQ(song.speed, 5);
  // A tick lasts 2.5 / bpm seconds; at 48,000 frames a second and 130 bpm that is 923.08 frames,
  // of which the whole part is kept.
  EXPECT_EQ(song.framesPerTick, 923u);
  EXPECT_EQ(song.restart, 7);
  EXPECT_FALSE(song.linearFrequencies);
  for (int c = 0; c < 4; ++c) {
    // Each channel must begin on the first slot of its own voice. That slot starts with a step of
    // exactly one frame, the second with a step of zero.
    EXPECT_EQ(song.channels[c].slot, &song.voices[c].slot[0]) << "channel " << c;
    EXPECT_EQ(song.voices[c].slot[0].stepWhole, 1u);
    EXPECT_EQ(song.voices[c].slot[0].stepFrac, 0u);
    EXPECT_EQ(song.voices[c].slot[1].stepWhole, 0u);
  }
}

TEST(LoaderTest, PatternSlotsCoverTheOrderTable) {
  XmModule m;
  m.patterns.resize(3);
  m.patterns[1].rows = 10;
  m.songLength = 3;
  // The highest order inside the song length is 5, so slots 0 to 5 must exist although only three
  // patterns are stored. Counting the 200 as well would give 201 slots.
  m.orders = {0, 5, 1, 200};  // entry 3 lies beyond the song length
  auto loaded = Load(m);
  ASSERT_EQ(loaded->error, LoadError::Ok);
  const SongState& song = loaded->song();
  EXPECT_EQ(song.patternSlots, 6);
  EXPECT_EQ(song.patterns[1].rows, 10);
  for (int p = 3; p < 6; ++p) {
    EXPECT_EQ(song.patterns[p].rows, 64) << "slot " << p;
    EXPECT_EQ(song.patterns[p].cellRows, 0) << "slot " << p << ": empty rows, no cells stored";
  }
  // More stored patterns than the orders name: the stored count stands.
  XmModule wide;
  wide.patterns.resize(4);
  // The slot count is the larger of the stored patterns and the highest order plus one, so an
  // unnamed pattern is not dropped.
  EXPECT_EQ(Load(wide)->song().patternSlots, 4);
}

TEST(LoaderTest, CellsUnpackInEveryFormAndInstrumentsAreChecked) {
  // The same cells are written in each packing the writer knows and must unpack to identical
  // values, so the expected table is shared.
  for (auto packing : {xmfixture::CellPacking::Auto, xmfixture::CellPacking::Full, xmfixture::CellPacking::Mask}) {
    XmModule m;
    m.channels = 2;
    // Eight instruments make 8 the last valid number. The 9 below must become 0 while the rest of
    // its cell, the volume 0x10, stays.
    m.instruments.resize(8);
    XmPattern& p = m.patterns[0];
    p.rows = 3;
    p.packing = packing;
    p.At(0, 0, 2) = {49, 8, 0x40, 0x0F, 0x03};
    p.At(0, 1, 2) = {97, 0, 0, 0, 0};
    p.At(1, 1, 2) = {0, 9, 0x10, 0, 0};  // instrument 9 of 8
    p.At(2, 0, 2) = {0, 0, 0, 0x0E, 0xD3};
    auto loaded = Load(m);
    ASSERT_EQ(loaded->error, LoadError::Ok);
    // Cells lie row by row, at row * channels + channel: with 2 channels, row 1 channel 1 is index
    // 3.
    const Cell* cells = loaded->song().patterns[0].cells;
    const Cell expected[6] = {{49, 8, 0x40, 0x0F, 0x03}, {97, 0, 0, 0, 0},      {0, 0, 0, 0, 0},
                              {0, 0, 0x10, 0, 0},        {0, 0, 0, 0x0E, 0xD3}, {0, 0, 0, 0, 0}};
    for (int i = 0; i < 6; ++i) {
      const Cell& c = cells[i];
      const Cell& e = expected[i];
      EXPECT_TRUE(c.note == e.note && c.instrument == e.instrument && c.volume == e.volume && c.effect == e.effect &&
                  c.param == e.param)
          << "packing " << static_cast<int>(packing) << " row " << i / 2 << " channel " << i % 2 << ": " << int(c.note)
          << " " << int(c.instrument) << " " << int(c.volume) << " " << int(c.effect) << " " << int(c.param);
    }
  }
}

TEST(LoaderTest, PackedSizeZeroMeansNoDataAndZeroRowsBecomeAnEmptyPattern) {
  XmModule m;
  m.patterns.resize(3);
  m.patterns[0].rows = 2;
  // Only the header is written for this pattern. The loader must take a packed size of 0 as two
  // empty rows and must not read the next header as cells.
  m.patterns[0].writeData = false;
  m.patterns[0].packedSize = 0;
  m.patterns[1].rows = 0;
  m.patterns[1].writeData = false;
  m.patterns[2].rows = 1;
  // A note in the pattern behind both odd ones: if either were passed over by the wrong number of
  // bytes, it would not be found here.
  m.patterns[2].At(0, 3, 4) = {61, 0, 0, 0, 0};
  auto loaded = Load(m);
  ASSERT_EQ(loaded->error, LoadError::Ok);
  const SongState& song = loaded->song();
  EXPECT_EQ(song.patterns[0].rows, 2);
  EXPECT_EQ(song.patterns[1].rows, 64) << "a pattern without rows plays as an empty 64-row pattern";
  EXPECT_EQ(song.patterns[2].cells[3].note, 61) << "the next pattern is read from the right place";
}

// The packed bytes of a pattern without rows are passed over; so is the odd
// byte of a 16-bit sample. What follows them loads as written.
TEST(LoaderTest, RecordsBehindAMalformedOneLoadIntact) {
  const XmModule rows = xmfixture::ZeroRowPatternWithData();
  auto loaded = Load(rows);
  ASSERT_EQ(loaded->error, LoadError::Ok);
  // Pattern 0 is the malformed one, so the comparison begins with the patterns behind it; the
  // sample length afterwards shows that the instruments were also reached in the right place.
  for (int p = 1; p < 3; ++p) {
    ASSERT_EQ(loaded->song().patterns[p].rows, rows.patterns[p].rows) << "pattern " << p;
    for (size_t c = 0; c < rows.patterns[p].cells.size(); ++c)
      EXPECT_EQ(loaded->song().patterns[p].cells[c].note, rows.patterns[p].cells[c].note)
          << "pattern " << p << " cell " << c;
  }
  EXPECT_EQ(loaded->song().instruments[0].samples[0]->length, 120u);

  const XmModule odd = xmfixture::OddByte16BitSample();
  loaded = Load(odd);
  ASSERT_EQ(loaded->error, LoadError::Ok);
  const Instrument* in = loaded->song().instruments;
  EXPECT_EQ(in[0].samples[0]->length, 100u) << "the odd byte makes no frame";
  for (int i = 0; i < 2; ++i) {
    // Checks the sample behind the odd one in the same instrument, then the first sample of the
    // next instrument; 1 - i picks the matching loaded sample. The low byte is cleared from the
    // expected frames because the file holds only 8 bits of each.
    const XmSample& want = i == 0 ? odd.instruments[0].samples[1] : odd.instruments[1].samples[0];
    const Sample& got = *in[i].samples[1 - i];
    ASSERT_EQ(got.length, want.frames.size()) << "sample " << i;
    for (size_t f = 0; f < want.frames.size(); ++f)
      EXPECT_EQ(got.data[f], want.frames[f] >> 8 << 8) << "sample " << i << " frame " << f;
  }
}

TEST(LoaderTest, InstrumentHeadersOfEveryLengthAreSkippedCorrectly) {
  // The first instrument has no samples and the second has one. A header skipped by the wrong
  // length shifts all that follows, so the second instrument's volume and frames reveal errors in
  // either.
  struct Case {
    const char* name;
    std::optional<uint32_t> emptyHeader;  // first instrument: no samples
    std::optional<uint32_t> fullHeader;   // second instrument: one sample
    bool fadeoutInFile;                   // false: the header is cut before it
  } cases[] = {
      {"29-byte header steps back 4", 29, std::nullopt, true},
      {"33-byte header", 33, std::nullopt, true},
      {"reserved bytes skipped", 300, 300, true},
      {"263-byte header with samples", 29, 263, true},
      {"short header with samples steps back", 29, 235, false},
  };
  for (const Case& c : cases) {
    XmModule m;
    XmInstrument empty;
    empty.headerSize = c.emptyHeader;
    m.instruments.push_back(empty);
    XmSample s = Frames8({256, 512});
    s.volume = 33;
    m.instruments.push_back(xmfixture::OneSampleInstrument(s));
    m.instruments[1].headerSize = c.fullHeader;
    // Doubled, 0x9001 is 0x12002, which no longer fits 16 bits; the 0x2002 expected below is what
    // remains.
    m.instruments[1].fadeout = 0x9001;
    auto loaded = Load(m);
    ASSERT_EQ(loaded->error, LoadError::Ok) << c.name;
    const Instrument& in = loaded->song().instruments[1];
    ASSERT_NE(in.samples[0], nullptr) << c.name;
    EXPECT_EQ(in.samples[0]->volume, 33) << c.name;
    EXPECT_EQ(in.samples[0]->data[1], 512) << c.name;
    // The 235-byte header ends before the fadeout, so nothing is expected of that field there; the
    // sample behind it must still load.
    if (c.fadeoutInFile) {
      EXPECT_EQ(in.fadeout, 0x2002) << c.name << ": doubled and kept to 16 bits";
    }
    EXPECT_EQ(loaded->song().instruments[0].samples[0], nullptr);
  }
}

TEST(LoaderTest, ModuleWithoutInstrumentsHasOneSilentInstrument) {
  XmModule m;
  m.patterns[0].At(0, 0, 4) = {49, 1, 0, 0, 0};
  auto loaded = Load(m);
  ASSERT_EQ(loaded->error, LoadError::Ok);
  // An instrument entry exists even when the file has none, with no samples and its envelope off.
  // The cell's instrument 1 is cleared because it exceeds the count of 0.
  const Instrument& in = loaded->song().instruments[0];
  for (const Sample* s : in.samples) EXPECT_EQ(s, nullptr);
  EXPECT_EQ(in.volEnv.type, 0);
  EXPECT_EQ(loaded->song().patterns[0].cells[0].instrument, 0) << "instrument 1 of 0";
}

TEST(LoaderTest, EnvelopeTypesAndCountsAreMadeSafe) {
  XmModule m = WithSample(Frames8({0}));
  XmInstrument& in = m.instruments[0];
  in.volEnv.points = {{0, 64}};
  in.volEnv.type = 7;
  in.panEnv.points = {{0, 32}, {10, 0}, {20, 64}};
  // Beyond the 12 points an envelope can hold. The count is cut to 12 and the indices to the last
  // point: sustain 30 and loop start 12 both become 11.
  in.panEnv.count = 40;
  in.panEnv.type = 5;
  in.panEnv.sustain = 30;
  in.panEnv.loopStart = 12;
  in.panEnv.loopEnd = 2;
  auto loaded = Load(m);
  ASSERT_EQ(loaded->error, LoadError::Ok);
  const Instrument& out = loaded->song().instruments[0];
  EXPECT_EQ(out.volEnv.type, 0) << "one point: the envelope is off";
  EXPECT_EQ(out.volEnv.count, 1);
  EXPECT_EQ(out.panEnv.type, 5);
  EXPECT_EQ(out.panEnv.count, 12);
  EXPECT_EQ(out.panEnv.sustain, 11);
  EXPECT_EQ(out.panEnv.loopStart, 11);
  // Each index is limited on its own: the loop end stays 2 although it now lies before the loop
  // start, so the player must cope with that order.
  EXPECT_EQ(out.panEnv.loopEnd, 2);
  EXPECT_EQ(out.panEnv.points[2].x, 20);
  EXPECT_EQ(out.panEnv.points[2].y, 64);
}

TEST(LoaderTest, SampleHeadersAreNormalised) {
  // Inputs are in bytes, results in frames. A loop running past the end is shortened: 250 + 100
  // over 300 frames leaves 50. One that starts past the end, or has no length, is switched off and
  // becomes type 0 covering the whole sample. With start 10 and length 0xFFFFFFFF the 32-bit sum
  // wraps to 9, so the length has to be compared with the 290 frames left.
  struct Case {
    const char* name;
    bool is16;
    uint32_t frames;
    uint32_t loopStartBytes, loopLengthBytes;
    uint8_t loopType;
    uint32_t length, loopStart, loopLength;
    uint8_t expectedType;
  } cases[] = {
      {"forward loop kept", false, 300, 100, 100, 1, 300, 100, 100, 1},
      {"16-bit values halved", true, 500, 200, 100, 2, 500, 100, 50, 2},
      {"loop past the end shortened", false, 300, 250, 100, 1, 300, 250, 50, 1},
      {"loop start past the end", false, 300, 400, 10, 1, 300, 0, 300, 0},
      {"huge unsigned values", false, 300, 0xFFFFFFF0u, 0xFFFFFFF0u, 2, 300, 0, 300, 0},
      {"start fine, huge length", false, 300, 10, 0xFFFFFFFFu, 1, 300, 10, 290, 1},
      {"loop type 0 ignores the values", false, 300, 10, 20, 0, 300, 0, 300, 0},
      {"loop length 0", false, 300, 10, 0, 1, 300, 0, 300, 0},
      {"type 3 kept", false, 300, 10, 20, 3, 300, 10, 20, 3},
      {"empty sample", false, 0, 0, 0, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    XmSample s;
    s.is16 = c.is16;
    s.frames.assign(c.frames, 0);
    s.loopStartBytes = c.loopStartBytes;
    s.loopLengthBytes = c.loopLengthBytes;
    s.loopType = c.loopType;
    auto loaded = Load(WithSample(s));
    ASSERT_EQ(loaded->error, LoadError::Ok) << c.name;
    const Sample& out = FirstSample(*loaded);
    EXPECT_EQ(out.length, c.length) << c.name;
    EXPECT_EQ(out.loopStart, c.loopStart) << c.name;
    EXPECT_EQ(out.loopLength, c.loopLength) << c.name;
    EXPECT_EQ(out.loopType, c.expectedType) << c.name;
    EXPECT_EQ(out.is16, c.is16 ? 1 : 0) << c.name;
  }
}

TEST(LoaderTest, SampleFieldsComeFromTheHeader) {
  XmSample s = Frames8({0});
  // Above the usual maximum of 64, and expected back unchanged: code that uses a sample's volume
  // cannot assume that the loader limited it.
  s.volume = 70;
  s.finetune = -100;
  s.panning = 200;
  s.relativeNote = -12;
  auto loaded = Load(WithSample(s));
  const Sample& out = FirstSample(*loaded);
  EXPECT_EQ(out.volume, 70) << "not clamped";
  EXPECT_EQ(out.finetune, -100);
  EXPECT_EQ(out.panning, 200);
  EXPECT_EQ(out.relativeNote, -12);
}

TEST(LoaderTest, DecodersAndGuardFrames) {
  struct Case {
    const char* name;
    XmSample sample;
    std::vector<int16_t> expected;  // frames 0 .. length (the frame at length is the guard room)
  };
  // The length is given apart from the bytes because for 4-bit packed data it counts frames:
  // below, 16 table bytes and 3 packed bytes make a sample of length 5.
  auto raw = [](bool is16, std::vector<uint8_t> bytes, uint32_t lengthBytes, uint8_t packing = 0) {
    XmSample s;
    s.is16 = is16;
    s.raw = std::move(bytes);
    s.lengthBytes = lengthBytes;
    s.packing = packing;
    return s;
  };
  std::vector<uint8_t> table = {0, 1, 2, 3, 4, 5, 6, 7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
  std::vector<uint8_t> packed = table;
  // The low half of each byte comes first and picks a delta from the table, whose second half is
  // -8 to -1. The running sum is 1, 3, 2, -6, -3, times 256 the expected frames. Five frames use
  // five halves; the sixth adds 0 and lands at the frame after the end, which therefore reads -768
  // and not 0.
  packed.insert(packed.end(), {0x21, 0x8F, 0x03});  // +1 +2, -1 -8, +3 (+0 in the guard room)
  Case cases[] = {
      {"8-bit deltas", raw(false, {1, 1, 1}, 3), {256, 512, 768, 0}},
      {"8-bit wraps", raw(false, {0x7F, 1, 0xFF}, 3), {32512, -32768, 32512, 0}},
      {"16-bit deltas wrap", raw(true, {0xFF, 0x7F, 0x01, 0x00}, 4), {32767, -32768, 0}},
      {"4-bit packed, odd length", raw(false, packed, 5, 0xAD), {256, 768, 512, -1536, -768, -768}},
  };
  for (const Case& c : cases) {
    auto loaded = Load(WithSample(c.sample));
    ASSERT_EQ(loaded->error, LoadError::Ok) << c.name;
    const Sample& s = FirstSample(*loaded);
    // Must stop the test when it fails, as the loop below indexes the data by the expected count.
    ASSERT_EQ(s.length + 1, c.expected.size()) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(s.data[i], c.expected[i]) << c.name << " frame " << i;
    for (int i = -4; i < 0; ++i) EXPECT_EQ(s.data[i], 0) << c.name << ": front frame " << i;
    ExpectPairsOfTheFrames(s, c.name);
  }
}

TEST(LoaderTest, GuardFrameFollowsTheLoop) {
  // The guard is the frame just behind the loop, at loopStart + loopLength, and depends on the
  // type. Type 1 repeats the loop's first frame, 100, giving -50; type 2 repeats its last, 199,
  // giving 49, since play turns back there.
  struct Case {
    uint8_t loopType;
    uint32_t loopStart, loopLength;
    int guardIndex;
    int16_t expected;  // in units of 256: frame i holds (i % 100) - 50
  } cases[] = {
      {1, 100, 100, 200, 100 % 100 - 50},
      {2, 100, 100, 200, 199 % 100 - 50},
      {3, 100, 100, 200, 200 % 100 - 50},  // no copy: the frame keeps its data
      {0, 0, 0, 300, 0},                   // no loop: the frame after the data is 0
      {1, 250, 50, 300, 250 % 100 - 50},
  };
  for (const Case& c : cases) {
    XmSample s;
    // Multiples of 256 survive 8-bit storage, and the range of -50 to 49 fits a signed byte.
    for (int i = 0; i < 300; ++i) s.frames.push_back(static_cast<int16_t>((i % 100 - 50) * 256));
    s.loopType = c.loopType;
    s.loopStart = c.loopStart;
    s.loopLength = c.loopLength;
    auto loaded = Load(WithSample(s));
    const Sample& out = FirstSample(*loaded);
    EXPECT_EQ(out.data[c.guardIndex], c.expected * 256) << "loop type " << int(c.loopType) << " from " << c.loopStart;
    // The pair of the loop's last frame includes the step to the guard, so this fails if pairs are
    // made before the guard is written.
    ExpectPairsOfTheFrames(out, "loop type " + std::to_string(c.loopType));
  }
}

}  // namespace
}  // namespace music
