// BMP files decoded into plain pixels, and the resource's bottom-up 24-bit
// rows encoded from them. picture.h reads the other formats and fits the
// result to the window.
#pragma once

#include <string>

#include "common/shipped_copy.h"
#include "tools/stubsmith/formats/bytes.h"

namespace stubsmith {

using shipped::kPictureHeight;
using shipped::kPictureWidth;
// Larger pictures are surely not meant for a 320 x 224 window; the bounds keep
// the decoded copy within what make may use whatever a file's header claims:
// 64 million pixels of 3 bytes beside a 32-bit BMP file of them take 448 MiB.
// A camera's 40 to 60 million pixels fit; the image library's formats may be
// held to fewer by what their decoder needs (picture.h).
inline constexpr int kMaxPictureSide = 32768;
inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 26;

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
  bool rle = false;
};

// BMP files of Windows (BI_RGB of 1, 2, 4, 8, 16, 24 or 32 bits, BI_BITFIELDS
// of 16 or 32 bits, RLE8 and RLE4) and OS/2 1.x (1, 4, 8 or 24 bits),
// bottom-up or top-down. Anything else is refused with a message saying why.
bool DecodeBmp(ByteSpan file, Picture& out, BmpInfo& info, std::string& error);

// The pixel bytes of a 24-bit bottom-up DIB: rows of width * 3 bytes padded
// to four, last row first.
Bytes EncodeBottomUpRows(const Picture& picture);

}  // namespace stubsmith
