#include "tools/stubsmith/formats/bmp.h"

#include <algorithm>
#include <bit>

namespace stubsmith {
namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kJpeg = 4, kPng = 5, kAlphaBitfields = 6;

// One colour channel given by a bit mask, widened or narrowed to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Channel(uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    bits = std::popcount(m);
  }
  uint8_t Extract(uint32_t pixel) const {
    if (bits == 0) return 0;
    uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    uint32_t top = (1u << bits) - 1;
    return static_cast<uint8_t>((v * 255 + top / 2) / top);
  }
};

struct Layout {
  int width = 0;
  int height = 0;
  int bits = 0;
  bool topDown = false;
  uint32_t compression = 0;
  size_t paletteAt = 0;
  uint32_t paletteCount = 0;
  size_t paletteEntry = 4;        // blue, green, red (, reserved)
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue
  size_t pixelsAt = 0;
};

bool Refuse(std::string& error, const std::string& why) {
  error = "the picture is not a usable BMP file: " + why;
  return false;
}

// BITMAPINFOHEADER and its longer successors (V4, V5), whose added fields
// after the masks do not change the pixels.
bool ReadInfoLayout(ByteReader& r, uint32_t headerSize, Layout& l, std::string& error) {
  int32_t width = r.I32le();
  int32_t height = r.I32le();
  uint16_t planes = r.U16le();
  l.bits = r.U16le();
  l.compression = r.U32le();
  r.Skip(12);  // image size, resolution
  uint32_t colorsUsed = r.U32le();
  r.Skip(4);  // important colours
  if (!r.ok()) return Refuse(error, "the file is cut short in its header");
  switch (l.compression) {
    case kRgb:
    case kBitfields:
    case kAlphaBitfields: break;
    case kRle8:
    case kRle4:
      if (l.bits != (l.compression == kRle8 ? 8 : 4))
        return Refuse(error, std::string(l.compression == kRle8 ? "RLE8" : "RLE4") + " with " + std::to_string(l.bits) +
                                 " bits per pixel is not a valid BMP");
      break;
    case kJpeg:
    case kPng: return Refuse(error, "JPEG or PNG data inside a BMP is not supported; save it as a PNG file");
    default: return Refuse(error, "unknown compression " + std::to_string(l.compression));
  }
  bool paletted = l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8;
  bool masked = l.compression == kBitfields || l.compression == kAlphaBitfields;
  if (!(paletted || l.bits == 16 || l.bits == 24 || l.bits == 32))
    return Refuse(error, std::to_string(l.bits) + " bits per pixel are not supported");
  if (masked && l.bits != 16 && l.bits != 32)
    return Refuse(error, "bit fields with " + std::to_string(l.bits) + " bits per pixel are not supported");
  if (planes != 1) return Refuse(error, "it has " + std::to_string(planes) + " planes, not 1");
  if (width <= 0 || width > kMaxPictureSide || height == 0 || height < -kMaxPictureSide || height > kMaxPictureSide)
    return Refuse(error, "its size " + std::to_string(width) + " x " + std::to_string(height) + " is out of range");
  l.width = width;
  l.topDown = height < 0;
  l.height = height < 0 ? -height : height;
  // Masks follow a 40-byte header and are the first fields of a longer one:
  // file offset 54 either way.
  if (masked) {
    for (uint32_t& m : l.masks) m = r.U32le();
  } else if (l.bits == 16) {
    l.masks[0] = 0x7C00, l.masks[1] = 0x03E0, l.masks[2] = 0x001F;
  } else {
    l.masks[0] = 0xFF0000, l.masks[1] = 0x00FF00, l.masks[2] = 0x0000FF;
  }
  size_t extraMasks = headerSize == 40 ? (l.compression == kBitfields        ? 12
                                          : l.compression == kAlphaBitfields ? 16
                                                                             : 0)
                                       : 0;
  l.paletteAt = 14 + static_cast<size_t>(headerSize) + extraMasks;
  if (paletted) {
    uint32_t full = 1u << l.bits;
    l.paletteCount = colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
  }
  if (!r.ok()) return Refuse(error, "the file is cut short in its header");
  return true;
}

// The OS/2 1.x header: 16-bit sizes, always bottom-up, three-byte palette
// entries, no compression.
bool ReadCoreLayout(ByteReader& r, Layout& l, std::string& error) {
  l.width = r.U16le();
  l.height = r.U16le();
  uint16_t planes = r.U16le();
  l.bits = r.U16le();
  if (!r.ok()) return Refuse(error, "the file is cut short in its header");
  if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 24)
    return Refuse(error, std::to_string(l.bits) + " bits per pixel are not supported");
  if (planes != 1) return Refuse(error, "it has " + std::to_string(planes) + " planes, not 1");
  if (l.width == 0 || l.height == 0 || l.width > kMaxPictureSide || l.height > kMaxPictureSide)
    return Refuse(error, "its size " + std::to_string(l.width) + " x " + std::to_string(l.height) + " is out of range");
  l.paletteAt = 14 + 12;
  l.paletteEntry = 3;
  l.paletteCount = l.bits <= 8 ? 1u << l.bits : 0;
  return true;
}

bool ReadLayout(ByteSpan file, Layout& l, std::string& error) {
  ByteReader r(file);
  if (r.U8() != 'B' || r.U8() != 'M') return Refuse(error, "it does not start with \"BM\"");
  r.Skip(8);  // file size, reserved
  l.pixelsAt = r.U32le();
  uint32_t headerSize = r.U32le();
  if (!r.ok()) return Refuse(error, "the file is cut short in its header");
  if (headerSize == 12) {
    if (!ReadCoreLayout(r, l, error)) return false;
  } else if (headerSize < 40) {
    return Refuse(error, "OS/2 2.x bitmap headers are not supported");
  } else if (!ReadInfoLayout(r, headerSize, l, error)) {
    return false;
  }
  if (int64_t{l.width} * l.height > kMaxPicturePixels)
    return Refuse(error, "it has more than the " + std::to_string(kMaxPicturePixels) +
                             " pixels make reads within its memory; scale it down first (the window shows 320 x 224)");
  if (l.paletteCount > 0 && l.paletteAt + l.paletteEntry * static_cast<size_t>(l.paletteCount) > file.size())
    return Refuse(error, "its colour table runs past the end of the file");
  return true;
}

// The colour of palette index (an index past the table is drawn black).
void PaletteColour(const Layout& l, ByteSpan palette, uint32_t index, uint8_t* out) {
  if (index < l.paletteCount)
    std::copy_n(&palette[index * l.paletteEntry], 3, out);
  else
    out[0] = out[1] = out[2] = 0;
}

void DecodeRow(const Layout& l, ByteSpan row, ByteSpan palette, uint8_t* out) {
  const Channel red(l.masks[0]), green(l.masks[1]), blue(l.masks[2]);
  for (int x = 0; x < l.width; ++x, out += 3) {
    if (l.bits <= 8) {
      size_t bit = static_cast<size_t>(x) * l.bits;
      PaletteColour(l, palette, row[bit / 8] >> (8 - l.bits - bit % 8) & ((1u << l.bits) - 1), out);
    } else if (l.bits == 24) {
      std::copy_n(&row[x * 3], 3, out);
    } else {
      ByteReader r(row, static_cast<size_t>(x) * (l.bits / 8));
      uint32_t pixel = l.bits == 16 ? r.U16le() : r.U32le();
      out[0] = blue.Extract(pixel), out[1] = green.Extract(pixel), out[2] = red.Extract(pixel);
    }
  }
}

// RLE8 and RLE4: pairs of a count and an index (two alternating indices in
// RLE4), or an escape: end of line, end of picture, a jump, or a literal
// stretch of indices padded to 16 bits. Rows count from the bottom; pixels a
// jump or an early line end passes over stay black, as the picture starts.
bool DecodeRle(const Layout& l, ByteSpan data, ByteSpan palette, Picture& out, std::string& error) {
  const bool four = l.compression == kRle4;
  int x = 0, row = 0;
  auto put = [&](uint32_t index) {
    if (x >= l.width) return;  // a run past the line's end is cut there
    if (row < l.height) PaletteColour(l, palette, index, out.Pixel(x, l.topDown ? row : l.height - 1 - row));
    ++x;
  };
  ByteReader r(data);
  while (row < l.height) {
    const uint8_t count = r.U8(), value = r.U8();
    if (!r.ok() && row == l.height - 1 && x == l.width) return true;  // ends at its last pixel, unmarked
    if (!r.ok()) return Refuse(error, "its compressed pixels end before the picture does");
    if (count > 0) {
      for (int i = 0; i < count; ++i) put(four ? (i & 1 ? value & 15 : value >> 4) : value);
    } else if (value == 0) {
      x = 0, ++row;
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      x = std::min(x + r.U8(), l.width);
      row += r.U8();
    } else {
      ByteSpan literal = r.Span(four ? (value + 1) / 2 : value);
      if (!r.ok()) return Refuse(error, "its compressed pixels end before the picture does");
      for (int i = 0; i < value; ++i) put(four ? (i & 1 ? literal[i / 2] & 15 : literal[i / 2] >> 4) : literal[i]);
      r.Skip(literal.size() & 1);
    }
  }
  return true;  // every row written; the end mark is then a formality
}

}  // namespace

bool DecodeBmp(ByteSpan file, Picture& out, BmpInfo& info, std::string& error) {
  Layout l;
  if (!ReadLayout(file, l, error)) return false;
  if (l.pixelsAt > file.size()) return Refuse(error, "its pixels run past the end of the file");
  ByteSpan palette = file.subspan(std::min(l.paletteAt, file.size()));
  out.width = l.width;
  out.height = l.height;
  const bool rle = l.compression == kRle8 || l.compression == kRle4;
  if (rle) {
    out.bgr.assign(static_cast<size_t>(l.width) * l.height * 3, 0);
    if (!DecodeRle(l, file.subspan(l.pixelsAt), palette, out, error)) return false;
  } else {
    size_t stride = (static_cast<size_t>(l.width) * l.bits + 31) / 32 * 4;
    size_t rowBytes = (static_cast<size_t>(l.width) * l.bits + 7) / 8;
    // The last row may lack its padding; everything else must be in the file.
    if ((file.size() - l.pixelsAt) < stride * (l.height - 1) + rowBytes)
      return Refuse(error, "its pixels run past the end of the file");
    out.bgr.assign(static_cast<size_t>(l.width) * l.height * 3, 0);
    for (int y = 0; y < l.height; ++y) {
      int fileRow = l.topDown ? y : l.height - 1 - y;
      DecodeRow(l, file.subspan(l.pixelsAt + stride * fileRow, rowBytes), palette, out.Pixel(0, y));
    }
  }
  info.bitsPerPixel = l.bits;
  info.topDown = l.topDown;
  info.rle = rle;
  return true;
}

Bytes EncodeBottomUpRows(const Picture& p) {
  size_t stride = (static_cast<size_t>(p.width) * 3 + 3) / 4 * 4;
  Bytes rows(stride * p.height, 0);
  for (int y = 0; y < p.height; ++y)
    std::copy_n(p.Pixel(0, y), static_cast<size_t>(p.width) * 3, rows.begin() + stride * (p.height - 1 - y));
  return rows;
}

}  // namespace stubsmith
