// Decoding BMP files of every supported depth and scaling them to the window.
#include <gtest/gtest.h>

#include "tests/unit/stubsmith/fixtures.h"
#include "tools/stubsmith/bmp.h"

namespace stubsmith {
namespace {

using testing::BmpShape;

class DecodeBmpTest : public ::testing::TestWithParam<BmpShape> {};

TEST_P(DecodeBmpTest, EveryPixelHasItsColour) {
  const BmpShape s = GetParam();
  Bytes file = testing::BuildBmp(s);
  Picture p;
  BmpInfo info;
  std::string error;
  ASSERT_TRUE(DecodeBmp(file, p, info, error)) << error;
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
                         ::testing::Values(BmpShape{5, 3, 1, false}, BmpShape{7, 2, 4, true}, BmpShape{5, 4, 8, false},
                                           BmpShape{3, 3, 8, true}, BmpShape{5, 3, 16, false},
                                           BmpShape{5, 3, 16, true, true}, BmpShape{5, 3, 24, false},
                                           BmpShape{3, 5, 24, true}, BmpShape{4, 3, 32, false},
                                           BmpShape{4, 3, 32, true, true}));

TEST(DecodeBmp, RefusesWhatItCannotShowWithAReason) {
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    const char* message;
  };
  // clang-format off
  const Case cases[] = {
      {"PNG file", [](Bytes& b) { b.assign({0x89, 'P', 'N', 'G', 13, 10, 26, 10}); }, "it is a PNG file; save it as a BMP"},
      {"JPEG file", [](Bytes& b) { b.assign({0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}); }, "it is a JPEG file"},
      {"GIF file", [](Bytes& b) { b.assign({'G', 'I', 'F', '8', '9', 'a', 1, 0}); }, "it is a GIF file"},
      {"text file", [](Bytes& b) { b.assign({'h', 'e', 'l', 'l', 'o'}); }, "does not start with \"BM\""},
      {"empty", [](Bytes& b) { b.clear(); }, "does not start with \"BM\""},
      {"header cut", [](Bytes& b) { b.resize(30); }, "cut short in its header"},
      {"OS/2 header", [](Bytes& b) { b[14] = 12; }, "OS/2 bitmap headers are not supported"},
      {"RLE8", [](Bytes& b) { b[30] = 1; }, "RLE-compressed pictures are not supported"},
      {"RLE4", [](Bytes& b) { b[30] = 2; }, "RLE-compressed pictures are not supported"},
      {"PNG inside", [](Bytes& b) { b[30] = 5; }, "JPEG or PNG data"},
      {"unknown compression", [](Bytes& b) { b[30] = 9; }, "unknown compression 9"},
      {"2 bits", [](Bytes& b) { b[28] = 2; }, "2 bits per pixel are not supported"},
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
  EXPECT_NE(p.Pixel(1, 0)[0] + p.Pixel(1, 0)[1] + p.Pixel(1, 0)[2], 0);
  for (int x = 2; x < 4; ++x) EXPECT_EQ(p.Pixel(x, 0)[0] | p.Pixel(x, 0)[1] | p.Pixel(x, 0)[2], 0) << x;
}

Picture Solid(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  Picture p{w, h, Bytes(static_cast<size_t>(w) * h * 3)};
  for (size_t i = 0; i < p.bgr.size(); i += 3) p.bgr[i] = b, p.bgr[i + 1] = g, p.bgr[i + 2] = r;
  return p;
}

TEST(ScalePicture, KeepsUniformColoursAtEverySize) {
  const int sizes[][2] = {{1, 1}, {7, 5}, {320, 224}, {321, 225}, {640, 448}, {1000, 100}, {100, 1000}, {33, 700}};
  for (auto [w, h] : sizes) {
    Picture out = ScalePicture(Solid(w, h, 10, 128, 251), 320, 224);
    ASSERT_EQ(out.width, 320);
    ASSERT_EQ(out.height, 224);
    for (int y = 0; y < 224; ++y)
      for (int x = 0; x < 320; ++x) {
        const uint8_t* px = out.Pixel(x, y);
        ASSERT_TRUE(px[0] == 10 && px[1] == 128 && px[2] == 251) << w << "x" << h << " at (" << x << ", " << y << ")";
      }
  }
}

TEST(ScalePicture, ShrinkingAveragesTheCoveredArea) {
  // A fine checkerboard of 0 and 200 halves to a flat 100: area averaging,
  // where point sampling would keep one of the two values.
  Picture checker{640, 448, Bytes(640 * 448 * 3)};
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 640; ++x) std::fill_n(checker.Pixel(x, y), 3, ((x + y) & 1) ? 200 : 0);
  Picture out = ScalePicture(checker, 320, 224);
  for (int y = 0; y < 224; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(out.Pixel(x, y)[1], 100) << "(" << x << ", " << y << ")";
  // Three columns into two: the middle source column is shared half and half.
  Picture three{3, 1, {0, 0, 0, 90, 90, 90, 180, 180, 180}};
  Picture two = ScalePicture(three, 2, 1);
  EXPECT_EQ(two.Pixel(0, 0)[0], 30);   // (0 * 1 + 90 * 0.5) / 1.5
  EXPECT_EQ(two.Pixel(1, 0)[0], 150);  // (90 * 0.5 + 180 * 1) / 1.5
}

TEST(ScalePicture, EnlargingInterpolatesBetweenNeighbours) {
  Picture two{2, 1, {0, 0, 0, 200, 200, 200}};
  Picture four = ScalePicture(two, 4, 1);
  // Destination centres at source positions -0.25, 0.25, 0.75, 1.25.
  const int want[] = {0, 50, 150, 200};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(four.Pixel(x, 0)[0], want[x]) << x;
}

TEST(EncodeBottomUpRows, LastRowFirstWithPadding) {
  Picture p{2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  Bytes rows = EncodeBottomUpRows(p);
  EXPECT_EQ(rows, (Bytes{7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}));
}

}  // namespace
}  // namespace stubsmith
