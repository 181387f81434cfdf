// Pictures for the window in the formats people have (PNG, JPEG, GIF, BMP),
// decoded into plain pixels and fitted to the resource's 320 x 224.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "tools/stubsmith/formats/bmp.h"

namespace stubsmith {

// How a picture of another shape fills the window: cut to the window's shape
// around its middle, shown whole between bars, or stretched.
enum class Fit { Crop, Pad, Stretch };

struct FitChoice {
  Fit fit = Fit::Crop;
  // Blue, green, red: the bars of Fit::Pad, and what transparent pixels show.
  uint8_t background[3] = {0, 0, 0};
};

// "crop", "pad" or "stretch".
bool ParseFit(const std::string& text, Fit& out, std::string& error);
// "#RRGGBB" or "RRGGBB", as picture editors show colours.
bool ParseColour(const std::string& text, uint8_t bgr[3], std::string& error);

// Top-down rows of blue, green, red bytes held elsewhere.
struct PixelView {
  int width = 0;
  int height = 0;
  const uint8_t* bgr = nullptr;
  const uint8_t* Pixel(int x, int y) const { return bgr + (static_cast<size_t>(y) * width + x) * 3; }
};

// make reads camera-size pictures within this much memory: the decoder's
// buffers and one full-size copy of the pixels, with room for the rest.
inline constexpr uint64_t kPictureMemory = uint64_t{512} << 20;

// A picture decoded once, its pixels in the one buffer the decoder filled
// (turned to blue, green, red in place); the Exif orientation is applied
// when it is fitted, to the small result, so no second full-size copy is made.
struct DecodedPicture {
  std::string what;          // for notes: "640 x 480, PNG", "100 x 70, 8-bit RLE"
  bool plainBmp = false;     // 24-bit bottom-up BMP: a 320 x 224 one goes in byte for byte
  bool transparent = false;  // some pixels were not opaque and show the background
  int orientation = 1;       // Exif, 1 to 8: how the stored pixels are shown

  // The pixels as stored, and the size as shown (turned by the orientation).
  PixelView Stored() const { return stored; }
  int Width() const { return orientation >= 5 ? stored.height : stored.width; }
  int Height() const { return orientation >= 5 ? stored.width : stored.height; }
  // A copy of the whole picture as shown.
  Picture Shown() const;

  // Who holds the pixels: the BMP decoder's picture, or the library's buffer.
  Picture bmp;
  std::unique_ptr<uint8_t, void (*)(void*)> library{nullptr, std::free};
  PixelView stored;
};

// PNG (any depth, interlaced too), JPEG (baseline and progressive, turned as
// its Exif orientation says), GIF (its first frame) through the image
// library; BMP through DecodeBmp. Transparent pixels are blended onto
// background. Other formats are refused by name, and a picture larger than
// its kind can be read in within kPictureMemory is refused with the limit in
// pixels.
bool DecodePicture(ByteSpan file, const uint8_t background[3], DecodedPicture& out, std::string& error);

// Where source lands in a width x height window under a fit: the part of the
// source used (x, y, w, h) and the rectangle it is scaled into.
struct FitGeometry {
  int fromX = 0, fromY = 0, fromWidth = 0, fromHeight = 0;
  int toX = 0, toY = 0, toWidth = 0, toHeight = 0;
};
FitGeometry PlanFit(int sourceWidth, int sourceHeight, Fit fit, int width, int height);

// The picture scaled into a width x height one with the library's resampler
// (in linear light), as how says; note says what happened to its shape.
Picture FitPicture(const Picture& source, const FitChoice& how, int width, int height, std::string& note);
// The same for a decoded picture as it is shown, turned by its orientation.
Picture FitPicture(const DecodedPicture& source, const FitChoice& how, int width, int height, std::string& note);

// A picture as a file of its own, to look at without the program: PNG or
// 24-bit BMP. Empty if the writer fails.
enum class PictureFile { Png, Bmp };
Bytes EncodePictureFile(const Picture& picture, PictureFile kind);

}  // namespace stubsmith
