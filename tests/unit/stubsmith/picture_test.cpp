// Pictures in the formats people have, decoded, and fitted to the window:
// the geometry against a plain model, the decoders against files that
// another program (ImageMagick) wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/unit/stubsmith/fixtures.h"
#include "tools/stubsmith/cli/cli.h"
#include "tools/stubsmith/formats/picture.h"

namespace stubsmith {
namespace {

// Decodes picture files to rows of B, G, R bytes and fits pictures to a 320 x 224 window,
// comparing both with simple models. PlanFit picks the source and target rectangles, and
// FitPicture fills them and words a note, so the tests check the geometry first and then use it to
// predict pixels. DecodePicture is given files built in memory, some with transparency, Exif
// turns, several frames or damage, and lays transparent pixels over a background. The last test
// needs ImageMagick and a temporary directory. Most expected pixels are in B, G, R order, while
// palettes and PPM data are in R, G, B.
constexpr uint8_t kBlack[3] = {0, 0, 0};

Picture Solid(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  // Rows follow each other without padding. The cast makes the product size_t before it can
  // overflow an int.
  Picture p{w, h, Bytes(static_cast<size_t>(w) * h * 3)};
  for (size_t i = 0; i < p.bgr.size(); i += 3) p.bgr[i] = b, p.bgr[i + 1] = g, p.bgr[i + 2] = r;
  return p;
}

// Four coloured quadrants split at the middle of each side.
const uint8_t kQuadrants[4][3] = {{30, 40, 200}, {60, 180, 30}, {210, 60, 40}, {40, 220, 230}};
// Gives 0 to 3, row by row from the top left. A point exactly on a middle line belongs to the
// right or lower quadrant.
int QuadrantOf(double x, double y, int w, int h) { return (y >= h / 2.0 ? 2 : 0) + (x >= w / 2.0 ? 1 : 0); }
// Tests pixel centres, hence the 0.5. In a picture 3 wide the middle is 1.5, so the centre column
// falls to the right.
Picture Quadrants(int w, int h) {
  Picture p{w, h, Bytes(static_cast<size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::copy_n(kQuadrants[QuadrantOf(x + 0.5, y + 0.5, w, h)], 3, p.Pixel(x, y));
  return p;
}

TEST(PlanFit, CropsPadsOrStretchesAroundTheMiddle) {
  struct Case {
    int w, h;
    Fit fit;
    FitGeometry want;
  };
  // clang-format off
  const Case cases[] = {
      {640, 448, Fit::Crop,    {0, 0, 640, 448, 0, 0, 320, 224}},  // the window's shape: used whole
      {640, 224, Fit::Crop,    {160, 0, 320, 224, 0, 0, 320, 224}},
      {320, 448, Fit::Crop,    {0, 112, 320, 224, 0, 0, 320, 224}},
      {640, 224, Fit::Pad,     {0, 0, 640, 224, 0, 56, 320, 112}},
      {160, 224, Fit::Pad,     {0, 0, 160, 224, 80, 0, 160, 224}},
      {640, 224, Fit::Stretch, {0, 0, 640, 224, 0, 0, 320, 224}},
      {1, 5000, Fit::Crop,     {0, 2499, 1, 1, 0, 0, 320, 224}},   // never less than one pixel
      {1, 5000, Fit::Pad,      {0, 0, 1, 5000, 159, 0, 1, 224}},
      {321, 224, Fit::Crop,    {0, 0, 320, 224, 0, 0, 320, 224}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Crop keeps the largest middle part of the window's shape: for 640 x 224 that is 320 x 224,
    // starting at (640 - 320) / 2 = 160. Pad shows all of it: the same picture halves to 320 x
    // 112, with (224 - 112) / 2 = 56 rows above. For 1 x 5000 the kept height would be 0.7, so it
    // is raised to 1, starting at 4999 / 2 = 2499.
    const FitGeometry g = PlanFit(c.w, c.h, c.fit, 320, 224);
    // Both geometries are laid out in the same field order, so the number in a failure message
    // points to one field.
    const int got[] = {g.fromX, g.fromY, g.fromWidth, g.fromHeight, g.toX, g.toY, g.toWidth, g.toHeight};
    const int want[] = {c.want.fromX, c.want.fromY, c.want.fromWidth, c.want.fromHeight,
                        c.want.toX,   c.want.toY,   c.want.toWidth,   c.want.toHeight};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << c.w << " x " << c.h << " field " << i;
  }
}

// Over seeded random sizes and every fit: each window pixel well inside a
// quadrant of the model's mapping shows that quadrant's colour exactly, the
// bars show the background, and the kept part keeps its shape.
TEST(FitPicture, PutsEachPartWhereTheModelSays) {
  std::mt19937 rng(2024);
  // Three different background values, so that swapped channels show up in the bars.
  const FitChoice fits[] = {{Fit::Crop}, {Fit::Pad, {1, 2, 3}}, {Fit::Stretch}};
  for (int round = 0; round < 40; ++round) {
    // At least 8 a side, so that each quadrant has pixels of its own.
    const int w = 8 + static_cast<int>(rng() % 1200), h = 8 + static_cast<int>(rng() % 900);
    const Picture source = Quadrants(w, h);
    for (const FitChoice& how : fits) {
      std::string note;
      const Picture out = FitPicture(source, how, 320, 224, note);
      // The rectangles are taken from PlanFit, not worked out again here, so this test checks the
      // pixels against the plan and leaves the plan itself to the test above.
      const FitGeometry g = PlanFit(w, h, how.fit, 320, 224);
      // Source pixels per window pixel: above 1 when shrinking, below 1 when enlarging.
      const double sx = static_cast<double>(g.fromWidth) / g.toWidth,
                   sy = static_cast<double>(g.fromHeight) / g.toHeight;
      // The filters reach about two source pixels, or two window pixels, across a boundary.
      const double marginX = 3 * std::max(1.0, sx), marginY = 3 * std::max(1.0, sy);
      for (int y = 0; y < 224; y += 3)
        for (int x = 0; x < 320; x += 3) {
          const uint8_t* got = out.Pixel(x, y);
          const bool inside = x >= g.toX && x < g.toX + g.toWidth && y >= g.toY && y < g.toY + g.toHeight;
          // Outside the target rectangle there is only background, and it must match exactly,
          // without blending at the edge.
          if (!inside) {
            ASSERT_TRUE(std::equal(got, got + 3, how.background)) << w << " x " << h << " bar at " << x << ", " << y;
            continue;
          }
          // Maps the centre of a window pixel back to the source. With a scale of 2 and no
          // offsets, window pixel 0 lands at 0.5 x 2 = 1.0, between source pixels 0 and 1.
          const double fx = g.fromX + (x - g.toX + 0.5) * sx, fy = g.fromY + (y - g.toY + 0.5) * sy;
          // Near a boundary the filter mixes two colours, so those pixels say nothing about
          // position.
          if (std::abs(fx - w / 2.0) < marginX || std::abs(fy - h / 2.0) < marginY) continue;
          const uint8_t* want = kQuadrants[QuadrantOf(fx, fy, w, h)];
          // Away from boundaries the filter sees one colour only and must return it unchanged, so
          // the comparison allows no tolerance.
          ASSERT_TRUE(std::equal(got, got + 3, want))
              << w << " x " << h << " fit " << static_cast<int>(how.fit) << " at " << x << ", " << y << ": " << +got[0]
              << " " << +got[1] << " " << +got[2];
        }
      // A side raised to one pixel no longer has the right ratio, and Stretch does not keep the
      // ratio at all, so both are left out.
      if (how.fit != Fit::Stretch && g.fromWidth > 1 && g.fromHeight > 1) {
        const double kept = static_cast<double>(g.fromWidth) / g.fromHeight,
                     shown = static_cast<double>(g.toWidth) / g.toHeight;
        // Each side is rounded to whole pixels, which shifts the ratio by up to about one part in
        // its length; the allowance therefore grows as the shortest side shrinks.
        EXPECT_NEAR(kept / shown, 1.0, 2.0 / std::min({g.toWidth, g.toHeight, g.fromWidth, g.fromHeight}))
            << w << " x " << h;
      }
    }
  }
}

TEST(FitPicture, UniformStaysUniformAndDetailAveragesInLinearLight) {
  // From a single pixel to sizes larger than the window in one direction or both, so that
  // enlarging and shrinking are both covered, also mixed in one picture.
  for (auto [w, h] : {std::pair{1, 1}, {7, 5}, {321, 225}, {1000, 100}, {33, 700}}) {
    std::string note;
    const Picture out = FitPicture(Solid(w, h, 10, 128, 251), {Fit::Stretch}, 320, 224, note);
    // Filter weights that did not add up to one, or a rounding loss on the way to linear light and
    // back, would shift a value here.
    for (size_t i = 0; i < out.bgr.size(); i += 3)
      ASSERT_TRUE(out.bgr[i] == 10 && out.bgr[i + 1] == 128 && out.bgr[i + 2] == 251)
          << w << " x " << h << " at " << i / 3;
  }
  // Black and white pixels halved: half the light, which is 188 in sRGB (a
  // filter on the stored values would give 128).
  Picture checker{640, 448, Bytes(640 * 448 * 3)};
  // Every 2 x 2 block holds two black and two white pixels, and the picture is exactly twice the
  // window, so each window pixel should get half the light.
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 640; ++x) std::fill_n(checker.Pixel(x, y), 3, ((x + y) & 1) ? 255 : 0);
  std::string note;
  const Picture out = FitPicture(checker, {}, 320, 224, note);
  // Taken from the middle, away from the edges. The picture is grey, so one channel stands for all
  // three.
  EXPECT_NEAR(out.Pixel(160, 112)[1], 188, 2);
}

TEST(FitPicture, NotesSayWhatHappenedToTheShape) {
  struct Case {
    int w, h;
    FitChoice how;
    const char* note;
  };
  // 1000 x 448 keeps 448 x 320 / 224 = 640 columns. A picture that already has the window's height
  // is only cut, so its note does not say "scaled". 330 against 320 is about 3 % off and gets no
  // remark on its shape, while 1000 x 224 does. The background is stored B, G, R, so {0x30, 0x20,
  // 0x10} reads #102030.
  const Case cases[] = {
      {320, 224, {}, ""},
      {640, 448, {}, "scaled to 320 x 224"},
      // clang-format off
      {1000, 448, {Fit::Crop}, "scaled to 320 x 224 from its middle 640 x 448; its aspect ratio differs from "
                               "320 x 224 by more than 10 %, so its left and right edges are cut off (--fit pad "
                               "shows all of it)"},
      {224, 1000, {Fit::Crop}, "so its top and bottom are cut off"},
      {330, 224, {Fit::Crop}, "cut to its middle 320 x 224"},
      {1000, 224, {Fit::Crop}, "cut to its middle 320 x 224; its aspect ratio differs"},
      {160, 224, {Fit::Pad}, "centred between bars of #000000 left and right"},
      // clang-format on
      {640,
       224,
       {Fit::Pad, {0x30, 0x20, 0x10}},
       "scaled to 320 x 112 and centred between bars of #102030 above and below"},
      {640,
       200,
       {Fit::Stretch},
       "scaled to 320 x 224; its aspect ratio differs from 320 x 224 by more than 10 %, so "
       "it shows stretched upwards (--fit crop or pad keeps its shape)"},
      {200, 640, {Fit::Stretch}, "it shows stretched sideways"},
  };
  for (const Case& c : cases) {
    std::string note;
    FitPicture(Solid(c.w, c.h, 0, 0, 0), c.how, 320, 224, note);
    // An expected empty note is compared whole, because a search for an empty string succeeds in
    // any note.
    if (*c.note == 0)
      EXPECT_EQ(note, "") << c.w << " x " << c.h;
    else
      EXPECT_NE(note.find(c.note), std::string::npos) << c.w << " x " << c.h << ": " << note;
  }
}

TEST(ParseFitAndColour, TakeWhatTheHelpSays) {
  Fit fit;
  std::string error;
  // The value is read only once ParseFit has succeeded, since && stops at the first false.
  EXPECT_TRUE(ParseFit("pad", fit, error) && fit == Fit::Pad);
  EXPECT_FALSE(ParseFit("fill", fit, error));
  EXPECT_EQ(error, "--fit takes crop, pad or stretch, not fill");
  uint8_t bgr[3];
  for (const char* good : {"#102030", "102030"}) {
    ASSERT_TRUE(ParseColour(good, bgr, error)) << good;
    // The text is red, green, blue, and the bytes are stored in reverse.
    EXPECT_TRUE(bgr[0] == 0x30 && bgr[1] == 0x20 && bgr[2] == 0x10) << good;
  }
  // Besides wrong lengths these include a space and a sign within six characters, which a general
  // number parser might let through.
  for (const char* bad : {"#10203", "#1020304", "red", "#10 203", "+10203", ""})
    EXPECT_FALSE(ParseColour(bad, bgr, error)) << bad;
}

// A picture with its alpha channel: top-down B, G, R, A.
Bytes TestPixels(int w, int h, bool alpha) {
  Bytes bgra(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Blue rises from left to right and green from top to bottom over the whole range 0 to 255.
      // Both sides must be at least 2, as w - 1 and h - 1 are divisors.
      uint8_t* p = &bgra[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / (w - 1)), p[1] = static_cast<uint8_t>(y * 255 / (h - 1)),
      p[2] = static_cast<uint8_t>((x + y) * 3), p[3] = alpha ? static_cast<uint8_t>(x * 255 / (w - 1)) : 255;
    }
  return bgra;
}

// The colour a pixel of TestPixels shows on background.
Bytes Shown(const Bytes& bgra, size_t i, const uint8_t background[3]) {
  Bytes out(3);
  // Alpha weighs the pixel and 255 - alpha the background; adding 127 rounds the quotient to the
  // nearest value. A value of 100 with alpha 51 on 200 gives (5100 + 40800 + 127) / 255 = 180.
  // Alpha 0 gives the background and 255 the pixel itself.
  const unsigned a = bgra[i * 4 + 3];
  for (int c = 0; c < 3; ++c)
    out[c] = static_cast<uint8_t>((bgra[i * 4 + c] * a + background[c] * (255 - a) + 127) / 255);
  return out;
}

TEST(DecodePicture, ReadsPngJpegAndGifWithTheirTransparency) {
  const int w = 37, h = 21;
  const uint8_t background[3] = {200, 100, 50};
  for (const bool alpha : {false, true}) {
    const Bytes bgra = TestPixels(w, h, alpha);
    DecodedPicture png, jpeg;
    std::string error;
    ASSERT_TRUE(DecodePicture(testing::PngFile(w, h, bgra), background, png, error)) << error;
    ASSERT_TRUE(DecodePicture(testing::JpegFile(w, h, TestPixels(w, h, false)), background, jpeg, error)) << error;
    EXPECT_EQ(png.what, "37 x 21, PNG");
    EXPECT_EQ(png.transparent, alpha);
    EXPECT_FALSE(jpeg.transparent);
    const Picture pngShown = png.Shown(), jpegShown = jpeg.Shown();
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
      ASSERT_EQ(Bytes(&pngShown.bgr[3 * i], &pngShown.bgr[3 * i + 3]), Shown(bgra, i, background)) << "PNG " << i;
      for (int c = 0; c < 3; ++c)  // quality 100 keeps a smooth picture within a few steps
        ASSERT_NEAR(jpegShown.bgr[3 * i + c], bgra[4 * i + c], 12) << "JPEG pixel " << i << " channel " << c;
    }
  }
  // GIF: indices into a palette, index 255 transparent.
  Bytes palette(768), indices(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i % 3 == 0 ? 255 : i * 5 % 255);
  for (const bool transparent : {false, true}) {
    DecodedPicture gif;
    std::string error;
    ASSERT_TRUE(DecodePicture(testing::GifFile(w, h, palette, indices, transparent), background, gif, error)) << error;
    EXPECT_EQ(gif.transparent, transparent);
    EXPECT_EQ(gif.what, "37 x 21, GIF");
    const Picture gifShown = gif.Shown();
    for (size_t i = 0; i < indices.size(); ++i) {
      const uint8_t* rgb = &palette[3 * indices[i]];
      const Bytes want =
          transparent && indices[i] == 255 ? Bytes(background, background + 3) : Bytes{rgb[2], rgb[1], rgb[0]};
      ASSERT_EQ(Bytes(&gifShown.bgr[3 * i], &gifShown.bgr[3 * i + 3]), want) << "GIF pixel " << i;
    }
  }
}

// A camera's Exif orientation, in either byte order, turns the photo as the
// camera meant it; the model composes each of the eight from a mirror and
// quarter turns clockwise.
TEST(DecodePicture, TurnsAPhotoAsItsCameraNoted) {
  auto mirror = [](const Picture& p) {
    Picture out = p;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) std::copy_n(p.Pixel(p.width - 1 - x, y), 3, out.Pixel(x, y));
    return out;
  };
  auto turn = [](const Picture& p, int quarters) {
    Picture out = p;
    for (; quarters > 0; --quarters) {
      Picture next{out.height, out.width, out.bgr};
      for (int y = 0; y < next.height; ++y)
        for (int x = 0; x < next.width; ++x) std::copy_n(out.Pixel(y, out.height - 1 - x), 3, next.Pixel(x, y));
      out = next;
    }
    return out;
  };
  const Bytes jpeg = testing::JpegFile(24, 16, TestPixels(24, 16, false));
  auto withOrientation = [&](int value, bool bigEndian) {
    Bytes exif = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0};
    const Bytes little = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes big = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 1, 0x12, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    exif.insert(exif.end(), (bigEndian ? big : little).begin(), (bigEndian ? big : little).end());
    exif[10 + 18 + (bigEndian ? 1 : 0)] = static_cast<uint8_t>(value);
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), exif.begin(), exif.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
  };
  DecodedPicture stored;
  std::string error;
  ASSERT_TRUE(DecodePicture(jpeg, kBlack, stored, error)) << error;
  const Picture s = stored.Shown();
  const Picture want[9] = {
      s, s, mirror(s), turn(s, 2), turn(mirror(s), 2), turn(mirror(s), 3), turn(s, 1), turn(mirror(s), 1), turn(s, 3)};
  for (const bool bigEndian : {false, true})
    for (int value = 0; value <= 9; ++value) {
      DecodedPicture got;
      ASSERT_TRUE(DecodePicture(withOrientation(value, bigEndian), kBlack, got, error)) << error;
      const Picture& w = want[value >= 1 && value <= 8 ? value : 1];  // out of range: as stored
      const Picture shown = got.Shown();
      EXPECT_EQ(shown.width, w.width) << value;
      EXPECT_TRUE(shown.bgr == w.bgr) << "orientation " << value << (bigEndian ? " big-endian" : "");
      // Fitted from the stored pixels and turned small, as the whole picture
      // turned first and then fitted gives it, within a step of rounding.
      for (const Fit fit : {Fit::Crop, Fit::Pad, Fit::Stretch}) {
        std::string note, modelNote;
        const Picture fitted = FitPicture(got, {fit}, 320, 224, note);
        const Picture model = FitPicture(shown, {fit}, 320, 224, modelNote);
        EXPECT_EQ(note, modelNote) << value;
        for (size_t i = 0; i < model.bgr.size(); ++i)
          ASSERT_NEAR(fitted.bgr[i], model.bgr[i], 1) << "orientation " << value << " fit " << static_cast<int>(fit)
                                                      << " at " << i / 3 % 320 << ", " << i / 3 / 320;
      }
      const std::string turned = "(turned as its camera noted: Exif orientation " + std::to_string(value) + ")";
      EXPECT_EQ(got.what.find(turned) != std::string::npos, value >= 2 && value <= 8) << got.what;
    }
}

// An animation shows its first frame, and the note says there are more.
TEST(DecodePicture, AnimatedGifShowsItsFirstFrame) {
  Bytes palette(768, 0);
  palette[3] = 255;  // index 1: red
  Bytes gif = testing::GifFile(4, 2, palette, Bytes(8, 1));
  // Two more frames before the trailer: the image block of an all-black GIF.
  const Bytes blackGif = testing::GifFile(4, 2, palette, Bytes(8, 0));
  const Bytes black(blackGif.begin() + 13 + 768, blackGif.end() - 1);
  gif.pop_back();
  for (int i = 0; i < 2; ++i) gif.insert(gif.end(), black.begin(), black.end());
  gif.push_back(0x3B);
  DecodedPicture p;
  std::string error;
  ASSERT_TRUE(DecodePicture(gif, kBlack, p, error)) << error;
  EXPECT_EQ(p.what, "4 x 2, GIF (the first of its 3 frames)");
  EXPECT_EQ(Bytes(p.Stored().Pixel(0, 0), p.Stored().Pixel(0, 0) + 3), (Bytes{0, 0, 255}));
}

TEST(DecodePicture, RefusesWhatItCannotShowWithAReason) {
  const Bytes png = testing::PngFile(4, 4, TestPixels(4, 4, false));
  Bytes cut = png;
  cut.resize(cut.size() - 30);
  Bytes huge = png;
  huge[16] = 0x7F;  // the width field of the header chunk
  // 9000 x 9000 (81 million pixels) and 6000 x 6000 at 16 bits: larger than
  // what fits, said with the limit.
  Bytes camera = png, deep = png;
  camera[18] = 0x23, camera[19] = 0x28, camera[22] = 0x23, camera[23] = 0x28;
  deep[18] = 0x17, deep[19] = 0x70, deep[22] = 0x17, deep[23] = 0x70, deep[24] = 16;
  const struct {
    const char* what;
    Bytes file;
    const char* message;
  } cases[] = {
      {"text", {'h', 'e', 'l', 'l', 'o'}, "the picture is not a PNG, JPEG, GIF or BMP file"},
      {"empty", {}, "not a PNG, JPEG, GIF or BMP file"},
      {"TIFF", {'I', 'I', '*', 0, 8, 0, 0, 0}, "the picture is a TIFF file; save it as a PNG, JPEG, GIF or BMP file"},
      {"ICO", {0, 0, 1, 0, 1, 0}, "is a ICO file"},
      {"WebP", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, "is a WebP file"},
      {"PNG cut short", cut, "the picture is not a usable PNG file: "},
      {"PNG of a huge size", huge, "the picture is not a usable PNG file: "},
      {"PNG of 81 million pixels", camera,
       "the picture is 9000 x 9000 pixels (81.0 million); make reads a PNG of at most 61.9 million pixels within "
       "the 512 MiB it keeps to: scale it down first (the window shows 320 x 224)"},
      {"16-bit PNG of 36 million pixels", deep, "make reads a 16-bit PNG of at most 30.9 million pixels"},
      {"JPEG header only", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}, "not a usable JPEG file: "},
      {"BMP cut short", {'B', 'M', 0, 0}, "the picture is not a usable BMP file: the file is cut short"},
  };
  for (const auto& c : cases) {
    DecodedPicture p;
    std::string error;
    EXPECT_FALSE(DecodePicture(c.file, kBlack, p, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

// The same picture as ImageMagick writes it in each format and flavour
// (ImageMagick's default for a paletted BMP is RLE8) decodes to the same
// pixels: exactly for the lossless ones. Skipped without ImageMagick.
TEST(DecodePicture, AgreesWithImageMagicksFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "ImageMagick is run by the native build";
#endif
  if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's convert is missing";
  const fs::path dir =
      fs::temp_directory_path() / ("stubsmith_im_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  // 20 colours in blocks, runs and single pixels: few enough for every
  // flavour to keep them all, too many for a 4-bit BMP.
  const int w = 45, h = 29;
  Bytes ppm;
  PutText(ppm, "P6\n45 29\n255\n");
  Picture want{w, h, Bytes(w * h * 3)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int colour = x < 20 ? (y / 7) % 4 : x < 30 ? 4 + (x + y) % 6 : 10 + (x * 7 + y * 3) % 10;
      const uint8_t rgb[3] = {static_cast<uint8_t>(colour * 17), static_cast<uint8_t>(255 - colour * 13),
                              static_cast<uint8_t>(colour % 2 ? 40 : 220)};
      ppm.insert(ppm.end(), rgb, rgb + 3);
      uint8_t* p = want.Pixel(x, y);
      p[0] = rgb[2], p[1] = rgb[1], p[2] = rgb[0];
    }
  std::string error;
  ASSERT_TRUE(WriteFileAtomically((dir / "in.ppm").string(), ppm, error)) << error;
  const struct {
    const char* name;
    const char* options;
    const char* prefix;  // ImageMagick's name of a format's variant
    int tolerance;       // -1: decoded and sized, its colours not the input's
  } flavours[] = {
      {"plain.png", "", "", 0},
      {"interlaced.png", "-interlace PNG", "", 0},
      {"deep.png", "-depth 16", "", 0},
      {"palette.png", "", "png8:", 0},
      {"grey.png", "-colorspace Gray", "", -1},
      {"picture.gif", "", "", 0},
      {"baseline.jpg", "-quality 98", "", 24},
      {"progressive.jpg", "-quality 98 -interlace JPEG", "", 24},
      {"default.bmp", "-type Palette", "", 0},
      {"rle8.bmp", "-type Palette -compress RLE", "bmp3:", 0},
      {"plain.bmp", "-type TrueColor", "bmp3:", 0},
      {"os2.bmp", "-type Palette", "bmp2:", 0},
      {"rgb565.bmp", "-define bmp:subtype=RGB565", "", -1},
      {"alpha.bmp", "-alpha on -type TrueColorAlpha", "", 0},
  };
  for (const auto& f : flavours) {
    const std::string command = "convert " + (dir / "in.ppm").string() + " " + f.options + " " + f.prefix +
                                (dir / f.name).string() + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Bytes file;
    ASSERT_TRUE(ReadWholeFile((dir / f.name).string(), file, error)) << error;
    DecodedPicture got;
    ASSERT_TRUE(DecodePicture(file, kBlack, got, error)) << f.name << ": " << error;
    const Picture shown = got.Shown();
    ASSERT_EQ(shown.width, w) << f.name;
    ASSERT_EQ(shown.height, h) << f.name;
    if (std::string(f.name) == "default.bmp") {
      EXPECT_NE(got.what.find("8-bit RLE"), std::string::npos) << got.what;
    }
    if (f.tolerance < 0) continue;
    for (size_t i = 0; i < want.bgr.size(); ++i)
      ASSERT_NEAR(shown.bgr[i], want.bgr[i], f.tolerance)
          << f.name << " pixel " << i / 3 % w << ", " << i / 3 / w << " channel "
          << "BGR"[i % 3];
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace stubsmith
