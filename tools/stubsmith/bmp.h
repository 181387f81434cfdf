// Pictures for the window: BMP files decoded into plain RGB, scaled to the
// resource's 320 x 224, and encoded as the resource's bottom-up 24-bit rows.
#pragma once

#include <string>

#include "tools/stubsmith/bytes.h"

namespace stubsmith {

inline constexpr int kPictureWidth = 320;
inline constexpr int kPictureHeight = 224;

// Top-down rows of blue, green, red bytes (the BMP's own channel order).
struct Picture {
  int width = 0;
  int height = 0;
  Bytes bgr;
  uint8_t* Pixel(int x, int y) { return &bgr[(static_cast<size_t>(y) * width + x) * 3]; }
  const uint8_t* Pixel(int x, int y) const { return &bgr[(static_cast<size_t>(y) * width + x) * 3]; }
};

struct BmpInfo {
  int bitsPerPixel = 0;
  bool topDown = false;
};

// Uncompressed BMP files (BI_RGB of 1, 4, 8, 16, 24 or 32 bits, BI_BITFIELDS
// of 16 or 32 bits), bottom-up or top-down. Anything else is refused with a
// message naming what the file is.
bool DecodeBmp(ByteSpan file, Picture& out, BmpInfo& info, std::string& error);

// Area averaging along an axis that shrinks, bilinear along one that grows,
// a copy along one that keeps its size.
Picture ScalePicture(const Picture& source, int width, int height);

// The pixel bytes of a 24-bit bottom-up DIB: rows of width * 3 bytes padded
// to four, last row first.
Bytes EncodeBottomUpRows(const Picture& picture);

}  // namespace stubsmith
