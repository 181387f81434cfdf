// Small files built in code for the stubsmith tests: a minimal PE stub with
// the picture resource and a date line, BMP files, and the shapes of change
// that diff, apply and verify are tried on. Patches are applied in tests by
// the one model, tests/fixtures/ips/ips_model.h.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/stubsmith/formats/bytes.h"

namespace stubsmith::testing {

struct StubShape {
  std::string resourceName = "FORM1_IMAGESHOW1_BRUSH_BMP";
  int width = 320;
  int height = 224;
  int bits = 24;
  int dateLines = 1;
  bool zeroEnd = true;
  uint8_t pixelFill = 0x5A;
  bool checkResource = true;  // the zero-filled FILECHECK record of patcher.exe
};

// MZ + PE32 headers, one .rsrc section with type 2 / name / language 1033
// leading to a BITMAPINFOHEADER bitmap (and type 10 / FILECHECK to 20 zero
// bytes), then a " Date of creation: " line. Alignments 0x1000 and 0x200,
// headers of 0x200 bytes with room for more sections, checksum 0.
Bytes BuildStub(const StubShape& shape = {});

// File offset of the bitmap's pixel bytes in a stub from BuildStub.
size_t StubPixelOffset(const Bytes& stub);

struct BmpShape {
  int width = 4;
  int height = 3;
  int bits = 24;
  bool topDown = false;
  bool bitfields = false;  // 16/32 bits with explicit masks (red in the low bits, to tell them from the default)
};

// A BMP whose pixel (x, y) (top-down) has the colour Colour(x, y); paletted
// files get a palette of gradient entries and pixel index (x + y) % colours.
Bytes BuildBmp(const BmpShape& shape);
// Colour of pixel (x, y) as B, G, R, for the shape BuildBmp was given.
void ExpectedColour(const BmpShape& shape, int x, int y, uint8_t bgr[3]);

// A uniform 24-bit BMP.
Bytes SolidBmp(int width, int height, uint8_t b, uint8_t g, uint8_t r);

// A random paletted picture RLE-encoded as a writer may do it: runs, literal
// stretches, jumps over pixels and early line ends (skipped pixels are black
// in expected, top-down B, G, R). bits: 8 (RLE8) or 4 (RLE4).
struct RleBmp {
  Bytes file;
  int width = 0, height = 0;
  Bytes expected;
};
RleBmp BuildRleBmp(int width, int height, int bits, uint32_t seed);

// Pictures in the other formats, of top-down B, G, R, A pixels: PNG and JPEG
// through the image library's writer (quality 100), GIF by a plain writer
// (every pixel a literal code, 256 colours, index 255 transparent when
// transparent).
Bytes PngFile(int width, int height, const Bytes& bgra);
Bytes JpegFile(int width, int height, const Bytes& bgra);
Bytes GifFile(int width, int height, const Bytes& palette, const Bytes& indices, bool transparent = false);

// A way to change a file, for diff round trips: change makes the modified
// file from the original (random bytes of size), after before has been
// applied to both.
struct DiffShape {
  const char* name;
  size_t size;
  std::function<void(Bytes&)> change;
  std::function<void(Bytes&)> before = [](Bytes&) {};
};
std::vector<DiffShape> DiffShapes();

Bytes RandomBytes(size_t size, uint32_t seed);

}  // namespace stubsmith::testing
