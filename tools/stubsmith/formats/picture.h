// Pictures for the window in the formats people have (PNG, JPEG, GIF, BMP),
// decoded into plain pixels and fitted to the resource's 320 x 224.
#pragma once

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

struct DecodedPicture {
  Picture picture;
  std::string what;          // for notes: "640 x 480, PNG", "100 x 70, 8-bit RLE"
  bool plainBmp = false;     // 24-bit bottom-up BMP: a 320 x 224 one goes in byte for byte
  bool transparent = false;  // some pixels were not opaque and show the background
};

// PNG (any depth, interlaced too), JPEG (baseline and progressive, turned as
// its Exif orientation says), GIF (its first frame) through the image
// library; BMP through DecodeBmp. Transparent
// pixels are blended onto background. Other formats are refused by name.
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

// A picture as a file of its own, to look at without the program: PNG or
// 24-bit BMP. Empty if the writer fails.
enum class PictureFile { Png, Bmp };
Bytes EncodePictureFile(const Picture& picture, PictureFile kind);

}  // namespace stubsmith
