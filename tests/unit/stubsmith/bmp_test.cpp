// Decoding BMP files of every supported depth and compression.
#include <gtest/gtest.h>

#include "tests/unit/stubsmith/fixtures.h"
#include "tools/stubsmith/formats/bmp.h"

namespace stubsmith {
namespace {

using testing::BmpShape;

// Feeds bitmaps built in memory to DecodeBmp and checks both outcomes: the picture and its BmpInfo
// on success, the error text on refusal. The parameterised test covers uncompressed depths, while
// later tests patch header bytes at fixed offsets, append RLE streams or rewrite a Windows file as
// an OS/2 one. Those offsets count from the file start: 14 bytes of file header and 40 of info
// header put the palette at 54. The last test goes the other way and packs a picture into
// bottom-up rows.
class DecodeBmpTest : public ::testing::TestWithParam<BmpShape> {};

TEST_P(DecodeBmpTest, EveryPixelHasItsColour) {
  const BmpShape s = GetParam();
  Bytes file = testing::BuildBmp(s);
  Picture p;
  BmpInfo info;
  std::string error;
  ASSERT_TRUE(DecodeBmp(file, p, info, error)) << error;
  // The size must match before the loops run: they call Pixel for the wanted width and height, and
  // a smaller picture would be read past its end.
  ASSERT_EQ(p.width, s.width);
  ASSERT_EQ(p.height, s.height);
  EXPECT_EQ(info.bitsPerPixel, s.bits);
  EXPECT_EQ(info.topDown, s.topDown);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      uint8_t want[3];
      testing::ExpectedColour(s, x, y, want);
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(p.Pixel(x, y)[c], want[c]) << "pixel (" << x << ", " << y << ") channel "
                                             << "BGR"[c];
    }
}

// Widths that leave row padding, both row orders, each depth.
INSTANTIATE_TEST_SUITE_P(Depths, DecodeBmpTest,
                         ::testing::Values(BmpShape{5, 3, 1, false}, BmpShape{9, 2, 2, true}, BmpShape{7, 2, 4, true},
                                           BmpShape{5, 4, 8, false}, BmpShape{3, 3, 8, true}, BmpShape{5, 3, 16, false},
                                           BmpShape{5, 3, 16, true, true}, BmpShape{5, 3, 24, false},
                                           BmpShape{3, 5, 24, true}, BmpShape{4, 3, 32, false},
                                           BmpShape{4, 3, 32, true, true}));

// Header numbers are little-endian. "huge" sets the third byte of each size, making the width
// 0x7F0006 = 8323078; "too many pixels" sets the second, making 0x4006 x 0x4004 = 16390 x 16388,
// where only the product is refused. "pixels cut" removes one row: 6 x 3 = 18 bytes, padded to 20.
TEST(DecodeBmp, RefusesWhatItCannotShowWithAReason) {
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    const char* message;
  };
  // clang-format off
  const Case cases[] = {
      {"text file", [](Bytes& b) { b.assign({'h', 'e', 'l', 'l', 'o'}); }, "does not start with \"BM\""},
      {"empty", [](Bytes& b) { b.clear(); }, "does not start with \"BM\""},
      {"header cut", [](Bytes& b) { b.resize(30); }, "cut short in its header"},
      {"OS/2 2.x header", [](Bytes& b) { b[14] = 16; }, "OS/2 2.x bitmap headers are not supported"},
      {"RLE8 of 24 bits", [](Bytes& b) { b[30] = 1; }, "RLE8 with 24 bits per pixel is not a valid BMP"},
      {"RLE4 of 24 bits", [](Bytes& b) { b[30] = 2; }, "RLE4 with 24 bits per pixel"},
      {"PNG inside", [](Bytes& b) { b[30] = 5; }, "JPEG or PNG data inside a BMP is not supported"},
      {"unknown compression", [](Bytes& b) { b[30] = 9; }, "unknown compression 9"},
      {"3 bits", [](Bytes& b) { b[28] = 3; }, "3 bits per pixel are not supported"},
      {"bitfields of 24 bits", [](Bytes& b) { b[30] = 3; }, "bit fields with 24 bits per pixel"},
      {"two planes", [](Bytes& b) { b[26] = 2; }, "2 planes"},
      {"zero width", [](Bytes& b) { std::fill_n(&b[18], 4, 0); }, "out of range"},
      {"zero height", [](Bytes& b) { std::fill_n(&b[22], 4, 0); }, "out of range"},
      {"huge", [](Bytes& b) { b[20] = 0x7F, b[24] = 0x7F; }, "out of range"},
      {"too many pixels", [](Bytes& b) { b[19] = 0x40, b[23] = 0x40; }, "more than"},
      {"pixels cut", [](Bytes& b) { b.resize(b.size() - 20); }, "pixels run past the end"},
      {"pixel offset past end", [](Bytes& b) { b[13] = 0x7F; }, "pixels run past the end"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Built afresh for each case, so that one case's damage does not carry over into the next.
    Bytes file = testing::BuildBmp(BmpShape{6, 4, 24});
    c.damage(file);
    Picture p;
    BmpInfo info;
    std::string error;
    EXPECT_FALSE(DecodeBmp(file, p, info, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(DecodeBmp, PaletteIndexPastTheTableIsBlack) {
  Bytes file = testing::BuildBmp(BmpShape{4, 1, 8});
  file[46] = 2;  // colours used: 2, the table keeps its 256 entries' room
  Picture p;
  BmpInfo info;
  std::string error;
  ASSERT_TRUE(DecodeBmp(file, p, info, error)) << error;
  // Index 1 still lies inside the shortened table and must keep its colour; without this check a
  // decoder that paints everything black would pass.
  EXPECT_NE(p.Pixel(1, 0)[0] + p.Pixel(1, 0)[1] + p.Pixel(1, 0)[2], 0);
  for (int x = 2; x < 4; ++x) EXPECT_EQ(p.Pixel(x, 0)[0] | p.Pixel(x, 0)[1] | p.Pixel(x, 0)[2], 0) << x;
}

// Random pictures RLE-encoded by a plain writer (runs, literals, jumps and
// early line ends) decode to what the writer meant, pixel for pixel.
TEST(DecodeBmp, RleDecodesWhatTheWriterMeant) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    // Odd seeds give RLE8 and even ones RLE4. Seed 1 makes a picture of 38 x 2, seed 19 one of 4 x
    // 2 (703 % 700 + 1), so narrow and wide lines both occur.
    const int bits = seed % 2 ? 8 : 4, width = 1 + static_cast<int>(seed * 37 % 700), height = 1 + seed % 9;
    const testing::RleBmp rle = testing::BuildRleBmp(width, height, bits, seed);
    Picture p;
    BmpInfo info;
    std::string error;
    ASSERT_TRUE(DecodeBmp(rle.file, p, info, error)) << "seed " << seed << ": " << error;
    EXPECT_TRUE(info.rle);
    ASSERT_EQ(p.width * p.height, width * height);
    // One search replaces an assertion per channel, and the index is turned back into a position
    // for the message: at width 38, byte 240 is pixel 80, which is column 4 of row 2.
    const size_t first = std::mismatch(p.bgr.begin(), p.bgr.end(), rle.expected.begin()).first - p.bgr.begin();
    ASSERT_EQ(first, p.bgr.size()) << "seed " << seed << " (RLE" << bits << ", " << width << " x " << height
                                   << "): first differing pixel " << first / 3 % width << ", " << first / 3 / width;
  }
}

// Hand-made streams for what the random writer does not do: a jump across
// rows, runs past the line's end, a stream cut short, a mark left out.
TEST(DecodeBmp, RleEscapesAndDamage) {
  // Keeps the headers and the 256-entry palette of an 8-bit file, marks it as RLE8 and puts the
  // given stream where the plain pixels were.
  auto file = [](Bytes stream) {
    Bytes b = testing::BuildBmp({4, 3, 8});
    b[30] = 1;
    b.resize(54 + 4 * 256);
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
  };
  // Serves only as the source of palette colours. Entries take four bytes with blue, green and red
  // first, so colour(5) is bytes 74 to 76.
  const Bytes reference = file({});
  auto colour = [&](int index) { return Bytes(&reference[54 + 4 * index], &reference[54 + 4 * index + 3]); };
  const Bytes black = {0, 0, 0};
  struct Case {
    const char* what;
    Bytes stream;
    std::vector<std::vector<int>> rows;  // top-down palette indices, -1 black; empty: refused
  };
  // Streams fill the picture from the bottom row up, while the rows here are listed top-down. In
  // the first case 2,5 paints two pixels, 0,2,1,1 moves one right and one up to column 3, 1,7
  // paints there and 0,1 ends the picture. The literal of three bytes is followed by a padding
  // zero, since literals end on an even byte.
  const Case cases[] = {
      {"jump up a row", {2, 5, 0, 2, 1, 1, 1, 7, 0, 1}, {{-1, -1, -1, -1}, {-1, -1, -1, 7}, {5, 5, -1, -1}}},
      {"run past the line end is cut", {9, 3, 0, 0, 4, 1, 0, 1}, {{-1, -1, -1, -1}, {1, 1, 1, 1}, {3, 3, 3, 3}}},
      {"every row, no end mark", {4, 1, 0, 0, 4, 2, 0, 0, 4, 3}, {{3, 3, 3, 3}, {2, 2, 2, 2}, {1, 1, 1, 1}}},
      {"literal", {0, 3, 9, 8, 7, 0, 1, 6, 0, 1}, {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {9, 8, 7, 6}}},
      {"cut in a pair", {4, 1, 0}, {}},
      {"cut in a literal", {0, 4, 9, 8}, {}},
      {"rows missing", {4, 1, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    Picture p;
    BmpInfo info;
    std::string error;
    const bool ok = DecodeBmp(file(c.stream), p, info, error);
    if (c.rows.empty()) {
      EXPECT_FALSE(ok) << c.what;
      EXPECT_NE(error.find("its compressed pixels end before the picture does"), std::string::npos) << c.what;
      continue;
    }
    ASSERT_TRUE(ok) << c.what << ": " << error;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const int i = c.rows[y][x];
        EXPECT_EQ(Bytes(p.Pixel(x, y), p.Pixel(x, y) + 3), i < 0 ? black : colour(i))
            << c.what << " at (" << x << ", " << y << ")";
      }
  }
}

// OS/2 1.x files: 16-bit sizes and three-byte palette entries.
TEST(DecodeBmp, Os2Headers) {
  for (int bits : {1, 4, 8, 24}) {
    const BmpShape shape{5, 3, bits};
    Bytes windows = testing::BuildBmp(shape);
    const int colours = bits <= 8 ? 1 << bits : 0;
    Bytes os2 = {
        'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 5, 0, 3, 0, 1, 0, static_cast<uint8_t>(bits), 0};
    // Copies three of the four bytes of each entry, which is the only difference between the two
    // palettes.
    for (int i = 0; i < colours; ++i) os2.insert(os2.end(), &windows[54 + 4 * i], &windows[54 + 4 * i + 3]);
    // The pixels start where the palette ends: at 8 bits that is 26 + 768 = 794 = 0x031A, stored
    // as 1A 03. The rows themselves are laid out alike in both formats and are copied unchanged.
    os2[10] = os2.size() & 0xFF, os2[11] = static_cast<uint8_t>(os2.size() >> 8);
    os2.insert(os2.end(), windows.begin() + 54 + 4 * colours, windows.end());
    Picture p, want;
    BmpInfo info;
    std::string error;
    ASSERT_TRUE(DecodeBmp(os2, p, info, error)) << bits << ": " << error;
    ASSERT_TRUE(DecodeBmp(windows, want, info, error)) << error;
    EXPECT_EQ(p.bgr, want.bgr) << bits << "-bit";
  }
}

TEST(EncodeBottomUpRows, LastRowFirstWithPadding) {
  // Two pixels take 6 bytes, so each row gains two zero bytes to reach a multiple of four.
  Picture p{2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  Bytes rows = EncodeBottomUpRows(p);
  EXPECT_EQ(rows, (Bytes{7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}));
}

}  // namespace
}  // namespace stubsmith
