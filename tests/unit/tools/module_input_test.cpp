// The start of a file names what it is; a cut module counts what it lacks
// along its own records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/xm/xm_writer.h"
#include "tools/common/module_input.h"

namespace {

using tools::InputKind;

// Checks two questions asked of a music file: which format its first bytes show, and how much of
// an XM module is missing when it was cut. Bytes and Marked build small files that carry little
// more than a format's mark, for KindOfInput and the message made from its answer. Layout builds
// one complete module and works out where its records start; the cutting test shortens that module
// at chosen places and then at every length, and compares CountMissingBytes with those positions.
// The last test feeds hand-made counts to CutShortText to check the wording.
std::vector<uint8_t> Bytes(const std::string& text, size_t size = 0) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  // Only lengthens: with the default size of 0, or one below the text's length, the text stays
  // whole.
  if (bytes.size() < size) bytes.resize(size, 0);
  return bytes;
}

// `mark` at `at` in a file of zeros.
std::vector<uint8_t> Marked(size_t at, const std::string& mark, size_t size = 2048) {
  std::vector<uint8_t> bytes(size, 0);
  // The mark must fit, at + mark.size() <= size, since the copy does not grow the vector.
  std::copy(mark.begin(), mark.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

TEST(KindOfInput, NamesTheFormatItsStartShows) {
  std::vector<uint8_t> xm = xmfixture::BuildXm({});
  std::vector<uint8_t> unmarked = xm;
  // The ID text at the start of an XM file is 17 bytes long. Overwriting just that leaves a module
  // that is otherwise intact, so it is reported as unmarked and not as another format.
  std::fill(unmarked.begin(), unmarked.begin() + 17, 0x55);
  std::vector<uint8_t> lowerCase = xm;
  // Index 9 is the M of "Module", after "Extended" and a space.
  lowerCase[9] = 'm';
  // An XM whose data happen to hold a MOD mark at 1080 is still an XM.
  std::vector<uint8_t> xmWithModMark = Marked(1080, "M.K.");
  // Gives the file both marks, so the result shows that the XM text at the start is looked at
  // before the MOD mark.
  std::copy(xm.begin(), xm.begin() + 17, xmWithModMark.begin());
  // The WAV and BMP starts contain zero bytes, so their strings are built with an explicit length.
  // The cut MOD is 1082 bytes long, too short for the four bytes at 1080, and its mark at 1000
  // must not count.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    InputKind::Kind kind;
    const char* text;
  } cases[] = {
      {"XM", xm, InputKind::Xm, ""},
      {"XM, 'module' in lower case", lowerCase, InputKind::Xm, ""},
      {"XM with M.K. at 1080", xmWithModMark, InputKind::Xm, ""},
      {"XM without its ID text", unmarked, InputKind::Unmarked,
       "does not start with the XM signature; the program plays it all the same"},
      {"empty", {}, InputKind::Unmarked, "does not start with the XM signature; the program plays it all the same"},
      {"4-channel MOD", Marked(1080, "M.K."), InputKind::Other,
       "not an XM module: it looks like a ProTracker MOD file"},
      {"6-channel MOD", Marked(1080, "6CHN"), InputKind::Other,
       "not an XM module: it looks like a ProTracker MOD file"},
      {"12-channel MOD", Marked(1080, "12CH"), InputKind::Other,
       "not an XM module: it looks like a ProTracker MOD file"},
      {"MOD cut before its mark", Marked(1000, "M.K.", 1082), InputKind::Unmarked,
       "does not start with the XM signature; the program plays it all the same"},
      {"S3M", Marked(44, "SCRM"), InputKind::Other, "not an XM module: it looks like an S3M file"},
      {"IT", Bytes("IMPM", 200), InputKind::Other, "not an XM module: it looks like an IT file"},
      {"WAV", Bytes(std::string("RIFF\x24\0\0\0WAVEfmt ", 16), 44), InputKind::Other,
       "not an XM module: it looks like a WAV file"},
      {"RIFF, not WAV", Bytes("RIFF\x24\0\0\0AVI ", 44), InputKind::Unmarked,
       "does not start with the XM signature; the program plays it all the same"},
      {"MIDI", Bytes("MThd", 20), InputKind::Other, "not an XM module: it looks like a MIDI file"},
      {"MP3", Bytes("ID3\x04", 20), InputKind::Other, "not an XM module: it looks like an MP3 file"},
      {"Ogg", Bytes("OggS", 20), InputKind::Other, "not an XM module: it looks like an Ogg file"},
      {"FLAC", Bytes("fLaC", 20), InputKind::Other, "not an XM module: it looks like a FLAC file"},
      {"IPS", Bytes("PATCH", 20), InputKind::Other, "not an XM module: it looks like an IPS patch file"},
      {"PNG", Bytes("\x89PNG\r\n", 20), InputKind::Other, "not an XM module: it looks like a PNG file"},
      {"BMP", Bytes(std::string("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18), 70), InputKind::Other,
       "not an XM module: it looks like a BMP file"},
      // An ID text written over with a title that starts as a BMP does.
      {"XM starting BM", Bytes("BMX theme        ", 400), InputKind::Unmarked,
       "does not start with the XM signature; the program plays it all the same"},
  };
  for (const auto& c : cases) {
    const InputKind kind = tools::KindOfInput(c.file);
    EXPECT_EQ(kind.kind, c.kind) << c.what;
    EXPECT_EQ(tools::InputKindText(kind), c.text) << c.what;
  }
}

// A module laid out as real ones are: patterns, an instrument without
// samples, then instruments whose headers come before their sample data.
struct Layout {
  // The offsets below are computed from one another in order of declaration, each from the record
  // before it, so a new record has to be added to that chain as well as to the constructor.
  std::vector<uint8_t> file;
  // Where each record starts, worked out from the sizes the writer uses.
  size_t pattern1 = 336 + 9 + 64 * 4 * 5, instrument0 = pattern1 + 9, instrument1 = instrument0 + 29,
         instrument2 = instrument1 + 263 + 40 + 1000, secondSampleHeader = instrument2 + 263 + 40,
         lastHeaderEnd = secondSampleHeader + 40, end = lastHeaderEnd + 1000 + 16 + 301;

  // Has to agree with the offsets above: each record made here has its size in that chain, and the
  // cutting test compares the chain's end with the real file size first.
  Layout() {
    xmfixture::XmModule m;
    m.patterns.resize(2);
    // 64 rows of 4 channels at a fixed 5 bytes give the 1280 bytes the offsets count on; packed
    // cells would make the size depend on their contents.
    m.patterns[0].packing = xmfixture::CellPacking::Full;  // 5 bytes a cell
    // Leaves this pattern as its 9-byte header alone, so instrument 0 starts 9 bytes after it.
    m.patterns[1].writeData = false;
    // Instrument 0 keeps its default of no samples and takes 29 bytes, against 263 for the header
    // of one with samples.
    m.instruments.resize(3);
    xmfixture::XmSample eightBit;
    eightBit.frames.assign(1000, 0x100);
    m.instruments[1].samples = {eightBit};
    xmfixture::XmSample sixteenBit;
    sixteenBit.is16 = true;
    // 500 frames of two bytes, so this sample takes 1000 bytes just as the 8-bit one does.
    sixteenBit.frames.assign(500, 0x1234);
    xmfixture::XmSample packed;  // 601 frames: a delta table and 301 bytes
    packed.packing = 0xAD;
    // The length in the header counts frames, not stored bytes: two frames share a byte, so 601
    // need 301, plus 16 for the table. A count that trusted this number alone would expect 601
    // bytes instead of 317.
    packed.lengthBytes = 601;
    packed.raw = std::vector<uint8_t>(16 + 301, 0x11);
    m.instruments[2].samples = {sixteenBit, packed};
    file = xmfixture::BuildXm(m);
  }
};

TEST(CountMissingBytes, CountsAlongTheRecordsAtEveryCutPoint) {
  const Layout layout;
  // Stops before the cuts, whose expected numbers would all be meaningless if the computed offsets
  // no longer matched the file.
  ASSERT_EQ(layout.file.size(), layout.end) << "the writer's layout changed";
  const size_t end = layout.end;
  // An instrument whose header is cut counts as far as its first 33 bytes: 10 bytes into
  // instrument 0 leaves 23, and a cut 100 bytes before instrument 2 gives 100 + 33. A sample
  // header has 40 bytes, so 5 bytes in leaves 35. In the order table, 136 bytes remain of the 336
  // before the first pattern. Patterns and instruments whose sizes were not reached are counted
  // separately.
  const struct {
    const char* where;
    size_t cut;
    uint64_t missing;
    bool exact;
    uint32_t unseenPatterns, unseenInstruments;
  } cases[] = {
      {"whole", end, 0, true, 0, 0},
      {"one byte short", end - 1, 1, true, 0, 0},
      {"in the last sample's data", end - 200, 200, true, 0, 0},
      {"in the first sample's data of the last instrument", layout.lastHeaderEnd + 10, end - layout.lastHeaderEnd - 10,
       true, 0, 0},
      // From here on the sizes behind the cut are unknown: the counts reach to
      // the end of the first record header that is cut.
      {"in a sample header", layout.secondSampleHeader + 5, 35, false, 0, 1},
      {"in an earlier instrument's sample data", layout.instrument2 - 100, 100 + 33, false, 0, 1},
      {"in the instrument without samples", layout.instrument0 + 10, 23, false, 0, 3},
      {"in a pattern's cells", layout.pattern1 - 50, 50 + 9, false, 1, 3},
      {"in the order table", 200, 136, false, 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    const std::vector<uint8_t> cut(layout.file.begin(), layout.file.begin() + static_cast<std::ptrdiff_t>(c.cut));
    const tools::CutShort count = tools::CountMissingBytes(cut);
    EXPECT_EQ(count.missingBytes, c.missing);
    EXPECT_EQ(count.exact, c.exact);
    EXPECT_EQ(count.unseenPatterns, c.unseenPatterns);
    EXPECT_EQ(count.unseenInstruments, c.unseenInstruments);
  }
  // Every cut: exact, and then the true count, once every header is there;
  // before that a lower bound.
  for (size_t at = 0; at < end; ++at) {
    const std::vector<uint8_t> cut(layout.file.begin(), layout.file.begin() + static_cast<std::ptrdiff_t>(at));
    const tools::CutShort count = tools::CountMissingBytes(cut);
    ASSERT_TRUE(count.Cut()) << "cut at " << at;
    // The last header ends at 3309 in a file of 4626 bytes. From there on all sizes are known; one
    // byte less and the last sample's length is incomplete.
    ASSERT_EQ(count.exact, at >= layout.lastHeaderEnd) << "cut at " << at;
    if (count.exact) {
      ASSERT_EQ(count.missingBytes, end - at) << "cut at " << at;
    }
    // Holds for inexact counts too: the number shown to the user may be too low but must not
    // exceed what is really missing.
    ASSERT_LE(count.missingBytes, end - at) << "cut at " << at;
  }
  std::vector<uint8_t> longer = layout.file;
  longer.resize(end + 100, 0);
  EXPECT_FALSE(tools::CountMissingBytes(longer).Cut()) << "bytes past the last record are not a cut";
}

// A field at `at` of a built module set to a 32-bit value.
std::vector<uint8_t> With32(std::vector<uint8_t> file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
  return file;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> file, size_t bytes) {
  file.resize(file.size() - bytes);
  return file;
}

// What the tools make of the loader's walk: a size past the end that the
// player's source does not follow costs no count, a header's count beyond the
// format is said as a claim when the module is cut, an older layout is said
// instead of anything else.
TEST(WalkModule, SaysTheVersionAndWhatTheRecordsClaim) {
  const Layout layout;
  xmfixture::XmModule older;
  older.version = 0x0103;
  std::vector<uint8_t> claims = layout.file;
  claims[70] = 0xB8, claims[71] = 0x0B;  // 3000 patterns
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    std::string text;
  } cases[] = {
      {"whole", layout.file, ""},
      {"a header size past the end, nothing missing", With32(layout.file, 60, 0xF0000000), ""},
      {"a header size past the end, and a cut", Cut(With32(layout.file, 60, 0xF0000000), 10),
       "the module is cut short: 10 bytes of it are missing, which the player plays as silence"},
      {"3000 patterns", claims,
       "the header claims 3000 patterns (the format allows 256), more than the file holds: the module is damaged, "
       "and the program plays only what it can read of it"},
      {"1.03, cut", Cut(xmfixture::BuildXm(older), 100),
       "XM version 1.03 is an older layout than the 1.04 the program reads, so the program will not play it as its "
       "tracker would; load it into a tracker and save it again, as version 1.04"},
  };
  for (const auto& c : cases) EXPECT_EQ(tools::ModuleLayoutText(tools::WalkModule(c.file)), c.text) << c.what;

  const tools::ModuleWalk walk = tools::WalkModule(layout.file);
  EXPECT_EQ(walk.version, 0x0104);
  EXPECT_EQ(tools::XmVersionText(walk.version), "1.04");
  EXPECT_EQ(walk.sampleFrames, 1000u + 500u + 601u);
  EXPECT_EQ(tools::CrowdedInstrumentText(walk), "");
  xmfixture::XmModule crowded;
  crowded.instruments.resize(3);
  crowded.instruments[1].samples.resize(17);
  EXPECT_TRUE(tools::WalkModule(xmfixture::BuildXm(crowded)).crowded);
}

TEST(CountMissingBytes, SaysWhetherTheCountIsAllOfIt) {
  // A default count means nothing is missing, and the empty text lets a caller leave the warning
  // out.
  EXPECT_EQ(tools::CutShortText({}), "");
  // The fields are the missing bytes, whether that is exact, then the unseen patterns and
  // instruments. One byte needs the singular in both "byte" and "is".
  EXPECT_EQ(tools::CutShortText({1, true, 0, 0}),
            "the module is cut short: 1 byte of it is missing, which the player plays as silence");
  EXPECT_EQ(tools::CutShortText({9043, true, 0, 0}),
            "the module is cut short: 9043 bytes of it are missing, which the player plays as silence");
  // An inexact count says "at least" and adds the unseen records; the zero patterns are left out
  // instead of being listed as 0.
  EXPECT_EQ(tools::CutShortText({7088, false, 0, 8}),
            "the module is cut short: at least 7088 bytes of it are missing, and 8 instruments whose size the "
            "missing part held; the player plays what is missing as silence");
  // With both kinds unseen they are joined by "and", and each takes singular or plural from its
  // own count.
  EXPECT_EQ(tools::CutShortText({59, false, 1, 3}),
            "the module is cut short: at least 59 bytes of it are missing, and 1 pattern and 3 instruments whose "
            "size the missing part held; the player plays what is missing as silence");
}

}  // namespace
