#include "tools/stubsmith/formats/picture.h"

#include <stb_image.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace stubsmith {
namespace {

// Other marks formats that are recognised only so that the refusal can name them.
enum class Format { Png, Jpeg, Gif, Bmp, Other };

struct Signature {
  // A view with an explicit length, since several signatures contain zero bytes that would end a C
  // string early.
  std::string_view bytes;
  // Offset of the bytes in the file; WebP, HEIC and AVIF carry their mark a few bytes in.
  size_t at;
  Format format;
  const char* name;
};

using namespace std::string_view_literals;
// clang-format off
const Signature kSignatures[] = {
    {"\x89PNG\r\n\x1A\n"sv, 0, Format::Png, "PNG"}, {"\xFF\xD8\xFF"sv, 0, Format::Jpeg, "JPEG"},
    {"GIF87a"sv, 0, Format::Gif, "GIF"},            {"GIF89a"sv, 0, Format::Gif, "GIF"},
    {"BM"sv, 0, Format::Bmp, "BMP"},
    // What cameras, editors and icon tools also save, refused by name.
    {"II*\0"sv, 0, Format::Other, "TIFF"},          {"MM\0*"sv, 0, Format::Other, "TIFF"},
    {"\0\0\1\0"sv, 0, Format::Other, "ICO"},        {"WEBP"sv, 8, Format::Other, "WebP"},
    {"ftypheic"sv, 4, Format::Other, "HEIC"},       {"ftypavif"sv, 4, Format::Other, "AVIF"},
    {"8BPS"sv, 0, Format::Other, "Photoshop"},      {"%PDF"sv, 0, Format::Other, "PDF"},
};
// clang-format on

const Signature* Sniff(ByteSpan file) {
  // The first match wins. The length test comes before the comparison, so a short file is not read
  // past its end. The cast matters where char is signed: there the byte 0x89 would be negative and
  // would not equal 137. The result points into the static table, so it stays valid after the
  // return.
  for (const Signature& s : kSignatures)
    if (file.size() >= s.at + s.bytes.size() &&
        std::equal(s.bytes.begin(), s.bytes.end(), file.begin() + s.at,
                   [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
      return &s;
  return nullptr;
}

std::string Size(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

// The orientation a camera notes in a JPEG's Exif block (1 to 8, 1 as
// stored), which the library does not apply: a photo taken upright would
// otherwise lie on its side.
int JpegOrientation(ByteSpan file) {
  // Starts after the two-byte start marker and steps from segment to segment until an Exif block,
  // the pixel data or something malformed ends the search. Each of these failures yields 1, so bad
  // metadata costs only the turning, not the picture.
  ByteReader r(file, 2);
  while (r.ok()) {
    if (r.U8() != 0xFF) return 1;
    const uint8_t marker = r.U8();
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    const uint16_t length = r.U16be();
    if (!r.ok() || length < 2 || marker == 0xDA) return 1;  // the pixels start: no Exif block before them
    // The length field counts its own two bytes, which is why lengths below 2 are rejected above:
    // the subtraction would wrap.
    ByteSpan segment = r.Span(length - 2);
    static constexpr uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    // 14 is the six-byte Exif mark plus the eight-byte TIFF header, so tiff[0] and the offset at
    // byte 4 exist.
    if (marker != 0xE1 || segment.size() < 14 || !std::equal(kExif, kExif + 6, segment.begin())) continue;
    // Offsets in the block count from the TIFF header, so the reader has to work on this subspan
    // and not on the segment.
    ByteSpan tiff = segment.subspan(6);
    const bool big = tiff[0] == 'M';
    ByteReader t(tiff, 4);
    auto u16 = [&] { return big ? t.U16be() : t.U16le(); };
    auto u32 = [&] { return big ? uint32_t{t.U16be()} << 16 | t.U16be() : t.U32le(); };
    // Byte 4 of the TIFF header holds the offset of the first directory, which opens with its
    // entry count.
    t.Seek(u32());
    for (int n = u16(); n > 0 && t.ok(); --n) {
      const uint16_t tag = u16(), type = u16();
      t.Skip(4);  // count
      // An entry takes 12 bytes. A 16-bit value sits in the first two of its four value bytes in
      // either byte order, so it is read as 16 bits and the other two are skipped.
      const uint16_t value = u16();
      t.Skip(2);
      if (tag == 0x0112 && type == 3) return t.ok() && value >= 1 && value <= 8 ? value : 1;
    }
    // An Exif block without the tag settles it; later segments are not searched.
    return 1;
  }
  return 1;
}

// How many frames a GIF holds (the library reads the first), counted by
// walking its blocks; a damaged file counts what comes before the damage.
int GifFrames(ByteSpan file) {
  // Byte 10 is the packed flags byte, after the six-byte signature and two 16-bit sizes.
  ByteReader r(file, 10);
  const uint8_t packed = r.U8();
  r.Skip(2);  // background colour, aspect
  auto table = [&](uint8_t flags) {
    // The low three bits give the table's size as a power of two: 7 means 3 << 8 = 768 bytes, or
    // 256 colours of three bytes. Without the top bit there is no table to skip.
    if (flags & 0x80) r.Skip(3u << ((flags & 7) + 1));
  };
  auto subBlocks = [&] {
    // Data comes as runs prefixed by their length, and a zero length ends them.
    for (uint8_t n = r.U8(); n != 0 && r.ok(); n = r.U8()) r.Skip(n);
  };
  table(packed);
  int frames = 0;
  while (r.ok()) {
    const uint8_t block = r.U8();
    if (block == 0x21) {  // an extension: its label, then its data
      r.Skip(1);
      subBlocks();
    } else if (block == 0x2C) {  // an image: position, size, flags, table, code size, data
      r.Skip(8);
      table(r.U8());
      r.Skip(1);
      subBlocks();
      // A frame whose data runs past the end of the file is not counted.
      if (r.ok()) ++frames;
    } else {
      break;  // the trailer, or damage
    }
  }
  return frames;
}

// Where the pixel (x, y) of a picture as shown lies in the stored one of
// width w and height h under an Exif orientation: mirrored for 2 and 4,
// turned by 180 degrees for 3, and for 5 to 8 with width and height swapped
// (6: turned clockwise, 8: anticlockwise, 5 and 7 mirrored).
void StoredPixel(int orientation, int w, int h, int x, int y, int& sx, int& sy) {
  sx = x, sy = y;
  switch (orientation) {
    case 2: sx = w - 1 - x; break;
    case 3: sx = w - 1 - x, sy = h - 1 - y; break;
    case 4: sy = h - 1 - y; break;
    case 5: sx = y, sy = x; break;
    case 6: sx = y, sy = h - 1 - x; break;
    case 7: sx = w - 1 - y, sy = h - 1 - x; break;
    case 8: sx = w - 1 - y, sy = x; break;
    default: break;
  }
}

// The picture as it is meant to be seen under an Exif orientation.
Picture Oriented(const PixelView& p, int orientation) {
  const bool swap = orientation >= 5;
  Picture out{swap ? p.height : p.width, swap ? p.width : p.height, Bytes(static_cast<size_t>(p.width) * p.height * 3)};
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      int sx, sy;
      StoredPixel(orientation, p.width, p.height, x, y, sx, sy);
      std::copy_n(p.Pixel(sx, sy), 3, out.Pixel(x, y));
    }
  return out;
}

PixelView ViewOf(const Picture& p) { return {p.width, p.height, p.bgr.data()}; }

// What the library's decoder holds at once while it reads a picture, per
// pixel and in all, by the kind of file (stb_image's buffers): the planes of
// a JPEG's components and, when progressive, their coefficients (2 bytes
// each); a PNG's inflated rows and the image made of them (twice at 16 bits,
// while they are narrowed); a GIF's frame, background and history.
struct DecoderCost {
  double perPixel = 0;
  uint64_t fixed = 0;
  std::string kind;  // "a baseline JPEG", "a 16-bit PNG", for the limit's message
  int channels = 4;  // to ask the library for: 3, or 4 where some pixels may be transparent
};

DecoderCost JpegCost(ByteSpan file) {
  DecoderCost cost{6, file.size(), "a JPEG", 3};  // three full planes and the result, when no frame is found
  ByteReader r(file, 2);
  while (r.ok()) {
    if (r.U8() != 0xFF) break;
    const uint8_t marker = r.U8();
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    const uint16_t length = r.U16be();
    if (!r.ok() || length < 2 || marker == 0xDA) break;
    ByteReader frame(r.Span(length - 2));
    if (marker < 0xC0 || marker > 0xC2) continue;  // SOF0 baseline, SOF1 extended, SOF2 progressive
    frame.Skip(5);                                 // precision, height, width
    const int components = frame.U8();
    int hMax = 1, vMax = 1, sum = 0;
    std::vector<int> factors;
    for (int c = 0; c < components && c < 4; ++c) {
      frame.Skip(1);
      const uint8_t hv = frame.U8();
      frame.Skip(1);
      const int h = std::max(1, hv >> 4), v = std::max(1, hv & 15);
      hMax = std::max(hMax, h), vMax = std::max(vMax, v);
      factors.push_back(h * v);
    }
    for (int f : factors) sum += f;
    const double planes = factors.empty() ? 3 : static_cast<double>(sum) / (hMax * vMax);
    const bool progressive = marker == 0xC2;
    cost.perPixel = planes * (progressive ? 3 : 1) + 3;
    cost.kind = progressive ? "a progressive JPEG" : "a baseline JPEG";
    break;
  }
  return cost;
}

bool IsChunk(ByteSpan type, const char* name) {
  return type.size() == 4 &&
         std::equal(type.begin(), type.end(), name, [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
}

DecoderCost PngCost(ByteSpan file) {
  ByteReader r(file, 16);  // IHDR's fields, behind the signature, its length and its type
  r.Skip(8);               // width, height
  const int depth = r.U8(), colour = r.U8();
  r.Skip(2);
  const bool interlaced = r.U8() != 0;
  // A transparent colour (tRNS) gives any picture a fourth channel.
  bool trns = false;
  r.Seek(8);
  while (r.ok()) {
    const uint32_t length = uint32_t{r.U16be()} << 16 | r.U16be();
    const ByteSpan type = r.Span(4);
    if (!r.ok() || IsChunk(type, "IDAT")) break;
    trns = trns || IsChunk(type, "tRNS");
    r.Skip(static_cast<size_t>(length) + 4);
  }
  const int stored = colour == 3 ? 1 : (colour & 2 ? 3 : 1) + (colour & 4 ? 1 : 0);
  const int shown = colour == 3 ? (trns ? 4 : 3) : stored + (trns ? 1 : 0);
  const int channels = shown == 2 || shown == 4 ? 4 : 3;
  const double raw = stored * std::max(1.0, depth / 8.0);                        // the inflated rows
  const double image = shown * (depth == 16 ? 2 : 1) * (interlaced ? 1.25 : 1);  // each pass, then the whole
  double peak = raw + image;
  if (depth == 16) peak = std::max(peak, shown * 2.0 + shown);           // narrowed to 8 bits beside itself
  if (shown != channels) peak = std::max(peak, shown * 1.0 + channels);  // grey widened to colour
  // The compressed data are gathered into one block beside the file.
  return {peak, 2 * uint64_t{file.size()},
          depth == 16  ? "a 16-bit PNG"
          : interlaced ? "an interlaced PNG"
                       : "a PNG",
          channels};
}

DecoderCost CostOf(Format format, ByteSpan file) {
  switch (format) {
    case Format::Jpeg: return JpegCost(file);
    case Format::Png: return PngCost(file);
    case Format::Gif: return {9, file.size(), "a GIF", 4};
    case Format::Bmp:
    case Format::Other: break;
  }
  return {3, file.size(), "a BMP", 3};
}

// The largest number of pixels a picture of this kind may have.
int64_t PixelLimit(const DecoderCost& cost) {
  constexpr uint64_t kRoom = uint64_t{40} << 20;  // the program, the stub, the copy being made
  const uint64_t used = kRoom + cost.fixed;
  if (used >= kPictureMemory) return 0;
  return static_cast<int64_t>(static_cast<double>(kPictureMemory - used) / cost.perPixel);
}

std::string Millions(int64_t pixels) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f million", pixels / 1e6);
  return text;
}

// PNG, JPEG and GIF through the library, asked for three channels, or four
// where pixels may be transparent; the size is read and bounded first, so
// that a header cannot make it allocate gigabytes and a camera's picture
// stays within kPictureMemory. The pixels are turned to blue, green, red in
// the library's own buffer.
bool DecodeWithLibrary(ByteSpan file, const Signature& format, const uint8_t background[3], DecodedPicture& out,
                       std::string& error) {
  const std::string refused = std::string("the picture is not a usable ") + format.name + " file: ";
  if (file.size() > INT_MAX) {
    error = refused + "it is larger than 2 GiB";
    return false;
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(file.data());
  const int size = static_cast<int>(file.size());
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(data, size, &width, &height, &channels)) {
    error = refused + stbi_failure_reason();
    return false;
  }
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
    error = refused + "its size " + Size(width, height) + " is out of range";
    return false;
  }
  const DecoderCost cost = CostOf(format.format, file);
  const int64_t limit = std::min(PixelLimit(cost), kMaxPicturePixels);
  if (int64_t{width} * height > limit) {
    error = "the picture is " + Size(width, height) + " pixels (" + Millions(int64_t{width} * height) +
            "); make reads " + cost.kind + " of at most " + Millions(limit) + " pixels within the " +
            std::to_string(kPictureMemory >> 20) + " MiB it keeps to: scale it down first (the window shows 320 x 224)";
    return false;
  }
  const int want = format.format == Format::Gif ? 4 : cost.channels;  // the GIF decoder makes four anyway
  out.library.reset(stbi_load_from_memory(data, size, &width, &height, &channels, want));
  if (!out.library) {
    error = refused + stbi_failure_reason();
    return false;
  }
  // In place, pixel by pixel from the front: a pixel's three bytes never
  // reach past its own.
  uint8_t* pixels = out.library.get();
  const size_t count = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* in = pixels + i * want;
    const unsigned alpha = want == 4 ? in[3] : 255;
    out.transparent = out.transparent || alpha != 255;
    const uint8_t rgb[3] = {in[0], in[1], in[2]};
    uint8_t* to = pixels + i * 3;
    for (int c = 0; c < 3; ++c)  // blue, green, red from red, green, blue
      to[c] = static_cast<uint8_t>((rgb[2 - c] * alpha + background[c] * (255 - alpha) + 127) / 255);
  }
  out.stored = {width, height, pixels};
  out.orientation = format.format == Format::Jpeg ? JpegOrientation(file) : 1;
  const int frames = format.format == Format::Gif ? GifFrames(file) : 1;
  out.what =
      Size(out.Width(), out.Height()) + ", " + format.name +
      (out.orientation != 1 ? " (turned as its camera noted: Exif orientation " + std::to_string(out.orientation) + ")"
                            : "") +
      (frames > 1 ? " (the first of its " + std::to_string(frames) + " frames)" : "");
  return true;
}

// The note's phrase for a picture whose shape is more than 10 % off the window's.
bool FarFromShape(int width, int height, int targetWidth, int targetHeight, double& ratio) {
  // Above 1 the picture is wider in shape than the target, below 1 taller. For a 320 x 224 target,
  // 1920 x 1080 gives about 1.24 and counts as far, while 640 x 480 gives about 0.93 and does not.
  ratio = (static_cast<double>(width) / height) / (static_cast<double>(targetWidth) / targetHeight);
  return ratio > 1.1 || ratio < 1 / 1.1;
}

std::string HexColour(const uint8_t bgr[3]) {
  // Room for the hash sign, six digits and the closing zero.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", bgr[2], bgr[1], bgr[0]);
  return text;
}

}  // namespace

bool ParseFit(const std::string& text, Fit& out, std::string& error) {
  // The comma assigns first and then returns true; out keeps its old value when no word matches.
  if (text == "crop") return out = Fit::Crop, true;
  if (text == "pad") return out = Fit::Pad, true;
  if (text == "stretch") return out = Fit::Stretch, true;
  error = "--fit takes crop, pad or stretch, not " + text;
  return false;
}

bool ParseColour(const std::string& text, uint8_t bgr[3], std::string& error) {
  const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  // Checked in full before std::stoul, which would accept a sign or leading blanks, stop quietly
  // at a bad digit and throw when there is none.
  const bool hex = digits.size() == 6 &&
                   std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
  if (!hex) {
    error = "the colour " + text + " is not of the form #RRGGBB (six hexadecimal digits, as #102030)";
    return false;
  }
  const unsigned long value = std::stoul(digits, nullptr, 16);
  // The lowest byte is blue: #102030 is stored as 0x30, 0x20, 0x10.
  bgr[0] = value & 0xFF, bgr[1] = value >> 8 & 0xFF, bgr[2] = value >> 16 & 0xFF;
  return true;
}

bool DecodePicture(ByteSpan file, const uint8_t background[3], DecodedPicture& out, std::string& error) {
  const Signature* s = Sniff(file);
  if (!s) {
    error = "the picture is not a PNG, JPEG, GIF or BMP file";
    return false;
  }
  if (s->format == Format::Other) {
    error = std::string("the picture is a ") + s->name + " file; save it as a PNG, JPEG, GIF or BMP file";
    return false;
  }
  if (s->format != Format::Bmp) return DecodeWithLibrary(file, *s, background, out, error);
  BmpInfo info;
  if (!DecodeBmp(file, out.bmp, info, error)) return false;
  out.stored = ViewOf(out.bmp);
  out.what = Size(out.bmp.width, out.bmp.height) + ", " + std::to_string(info.bitsPerPixel) + "-bit" +
             (info.rle ? " RLE" : "") + (info.topDown ? " top-down" : "");
  out.plainBmp = info.bitsPerPixel == 24 && !info.topDown && !info.rle;
  return true;
}

FitGeometry PlanFit(int sourceWidth, int sourceHeight, Fit fit, int width, int height) {
  // The whole source onto the whole window. Stretch keeps this as it is, and so does any fit when
  // the shapes are equal.
  FitGeometry g{0, 0, sourceWidth, sourceHeight, 0, 0, width, height};
  // Compared as products, so that an exact fit is never cut by rounding.
  const int64_t wide = int64_t{sourceWidth} * height, tall = int64_t{sourceHeight} * width;
  // Rounds to the nearest whole number, halves upwards, and gives at least 1 so that a very thin
  // picture keeps a pixel.
  auto rounded = [](int64_t num, int64_t den) {
    return static_cast<int>(std::max<int64_t>(1, (2 * num + den) / (2 * den)));
  };
  if (fit == Fit::Crop && wide > tall) {
    // 1920 x 1080 into 320 x 224 keeps 1080 * 320 / 224, rounded to 1543 columns, starting at
    // (1920 - 1543) / 2 = 188. When the leftover is odd, the spare column goes to the right.
    g.fromWidth = std::min(sourceWidth, rounded(int64_t{sourceHeight} * width, height));
    g.fromX = (sourceWidth - g.fromWidth) / 2;
  } else if (fit == Fit::Crop && tall > wide) {
    g.fromHeight = std::min(sourceHeight, rounded(int64_t{sourceWidth} * height, width));
    g.fromY = (sourceHeight - g.fromHeight) / 2;
  } else if (fit == Fit::Pad && wide > tall) {
    g.toHeight = std::min(height, rounded(int64_t{sourceHeight} * width, sourceWidth));
    g.toY = (height - g.toHeight) / 2;
  } else if (fit == Fit::Pad && tall > wide) {
    // 640 x 480 into 320 x 224 becomes 640 * 224 / 480, rounded to 299 columns, starting at column
    // 10.
    g.toWidth = std::min(width, rounded(int64_t{sourceWidth} * height, sourceHeight));
    g.toX = (width - g.toWidth) / 2;
  }
  return g;
}

Picture DecodedPicture::Shown() const { return Oriented(stored, orientation); }

Picture FitPicture(const Picture& source, const FitChoice& how, int width, int height, std::string& note) {
  DecodedPicture view;
  view.stored = ViewOf(source);
  return FitPicture(view, how, width, height, note);
}

// The part of the picture as shown that the fit uses is found in the stored
// pixels and scaled there, into the shape it has before it is turned; only
// the small result is turned, so that the picture is never copied whole.
Picture FitPicture(const DecodedPicture& source, const FitChoice& how, int width, int height, std::string& note) {
  const int shownWidth = source.Width(), shownHeight = source.Height();
  const FitGeometry g = PlanFit(shownWidth, shownHeight, how.fit, width, height);
  const PixelView stored = source.Stored();
  const int o = source.orientation;
  int x0, y0, x1, y1;
  StoredPixel(o, stored.width, stored.height, g.fromX, g.fromY, x0, y0);
  StoredPixel(o, stored.width, stored.height, g.fromX + g.fromWidth - 1, g.fromY + g.fromHeight - 1, x1, y1);
  const int fromX = std::min(x0, x1), fromY = std::min(y0, y1);
  const int fromWidth = std::abs(x1 - x0) + 1, fromHeight = std::abs(y1 - y0) + 1;
  const bool swap = o >= 5;
  Picture part{swap ? g.toHeight : g.toWidth, swap ? g.toWidth : g.toHeight,
               Bytes(static_cast<size_t>(g.toWidth) * g.toHeight * 3)};
  if (fromWidth == part.width && fromHeight == part.height) {
    for (int y = 0; y < part.height; ++y)
      std::copy_n(stored.Pixel(fromX, fromY + y), static_cast<size_t>(part.width) * 3, part.Pixel(0, y));
  } else {
    // The library's default filters (Mitchell when shrinking, Catmull-Rom
    // when enlarging) in linear light, so that fine detail averages to the
    // brightness it has, with the edge pixels repeated beyond the border.
    stbir_resize_uint8_generic(stored.Pixel(fromX, fromY), fromWidth, fromHeight, stored.width * 3, part.Pixel(0, 0),
                               part.width, part.height, part.width * 3, 3, STBIR_ALPHA_CHANNEL_NONE, 0,
                               STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_SRGB, nullptr);
  }
  if (o != 1) part = Oriented(ViewOf(part), o);
  Picture out{width, height, Bytes(static_cast<size_t>(width) * height * 3)};
  for (size_t i = 0; i < out.bgr.size(); i += 3) std::copy_n(how.background, 3, &out.bgr[i]);
  for (int y = 0; y < g.toHeight; ++y)
    std::copy_n(part.Pixel(0, y), static_cast<size_t>(g.toWidth) * 3, out.Pixel(g.toX, g.toY + y));

  const bool scaled = g.fromWidth != g.toWidth || g.fromHeight != g.toHeight;
  const bool whole = g.fromWidth == shownWidth && g.fromHeight == shownHeight;
  note = scaled ? "scaled to " + Size(g.toWidth, g.toHeight) +
                      (whole ? "" : " from its middle " + Size(g.fromWidth, g.fromHeight))
         : !whole ? "cut to its middle " + Size(g.fromWidth, g.fromHeight)
                  : "";
  if (g.toWidth != width || g.toHeight != height)
    note += std::string(note.empty() ? "" : " and ") + "centred between bars of " + HexColour(how.background) +
            (g.toWidth != width ? " left and right" : " above and below");
  double ratio;
  if (FarFromShape(shownWidth, shownHeight, width, height, ratio)) {
    const std::string aspect = "; its aspect ratio differs from " + Size(width, height) + " by more than 10 %, so ";
    if (how.fit == Fit::Stretch)
      note += aspect + "it shows stretched " + (ratio > 1 ? "upwards" : "sideways") +
              " (--fit crop or pad keeps its shape)";
    else if (how.fit == Fit::Crop)
      note += aspect + "its " + (ratio > 1 ? "left and right edges are" : "top and bottom are") +
              " cut off (--fit pad shows all of it)";
  }
  return out;
}

}  // namespace stubsmith
