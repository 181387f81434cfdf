/*
 * Decodes uncompressed BMP files into top-down pictures, resamples them and writes them out again
 * as padded bottom-up rows. ReadLayout checks the headers and fills a Layout; DecodeBmp then makes
 * sure that the pixel rows lie within the file and hands them one by one to DecodeRow, which
 * relies on those checks. ScalePicture works from weight lists that AxisTaps builds for each axis.
 * A refusal is returned as false with its reason in error, and the output picture is not touched
 * before the checks have passed.
 */
#include "tools/stubsmith/bmp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>
#include <utility>

namespace stubsmith {
namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kJpeg = 4, kPng = 5, kAlphaBitfields = 6;
// Larger pictures are surely not meant for a 320 x 224 window; the bounds keep
// the decoded copy small.
constexpr int kMaxSide = 32768;
// This is 16,777,216, so 4096 x 4096 just passes, while 8192 x 4096 is refused although both sides
// are within kMaxSide.
constexpr int64_t kMaxPixels = int64_t{1} << 24;

// One colour channel given by a bit mask, widened or narrowed to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  // For 0x7C00 this gives shift 10 and 5 bits. A zero mask leaves bits at 0, for which Extract
  // returns 0.
  explicit Channel(uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    bits = std::popcount(m);
  }
  uint8_t Extract(uint32_t pixel) const {
    if (bits == 0) return 0;
    uint32_t v = (pixel & mask) >> shift;
    // Wider channels keep their top eight bits: a 10-bit 1023 becomes 1023 >> 2 = 255. Leaving
    // here also keeps the shift count below under 32.
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    // Maps 0..top onto 0..255, with top / 2 added to round to nearest. A five-bit 16 gives (4080 +
    // 15) / 31 = 132, and 31 gives 255.
    uint32_t top = (1u << bits) - 1;
    return static_cast<uint8_t>((v * 255 + top / 2) / top);
  }
};

// What ReadLayout learns from the headers. paletteAt and pixelsAt are byte offsets from the start
// of the file; height is stored positive, with the row order kept in topDown.
struct Layout {
  int width = 0;
  int height = 0;
  int bits = 0;
  bool topDown = false;
  uint32_t compression = 0;
  size_t paletteAt = 0;
  uint32_t paletteCount = 0;
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue
  size_t pixelsAt = 0;
};

bool Refuse(std::string& error, const std::string& why) {
  error = "the picture is not a usable BMP file: " + why;
  return false;
}

bool ReadLayout(ByteSpan file, Layout& l, std::string& error) {
  // Pictures saved in another format and renamed: say which, so the fix is clear.
  using namespace std::string_view_literals;
  // clang-format off
  const std::pair<std::string_view, const char*> others[] = {
      {"\x89PNG"sv, "PNG"}, {"\xFF\xD8\xFF"sv, "JPEG"}, {"GIF8"sv, "GIF"},
      {"II*\0"sv, "TIFF"},  {"MM\0*"sv, "TIFF"},        {"\0\0\1\0"sv, "ICO"}};
  // clang-format on
  for (const auto& [signature, format] : others)
    if (file.size() >= signature.size() && std::equal(signature.begin(), signature.end(), file.begin(),
                                                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
      return Refuse(error, std::string("it is a ") + format + " file; save it as a BMP");
  ByteReader r(file);
  if (r.U8() != 'B' || r.U8() != 'M') return Refuse(error, "it does not start with \"BM\"");
  r.Skip(8);  // file size, reserved
  l.pixelsAt = r.U32le();
  uint32_t headerSize = r.U32le();
  // Tested before headerSize is judged: a truncated file reads as zeros and would otherwise be
  // reported as having an OS/2 header.
  if (!r.ok()) return Refuse(error, "the file is cut short in its header");
  if (headerSize < 40) return Refuse(error, "OS/2 bitmap headers are not supported");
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
    case kRle4: return Refuse(error, "RLE-compressed pictures are not supported");
    case kJpeg:
    case kPng: return Refuse(error, "JPEG or PNG data inside a BMP is not supported");
    default: return Refuse(error, "unknown compression " + std::to_string(l.compression));
  }
  bool paletted = l.bits == 1 || l.bits == 4 || l.bits == 8;
  bool masked = l.compression != kRgb;
  if (!(paletted || l.bits == 16 || l.bits == 24 || l.bits == 32))
    return Refuse(error, std::to_string(l.bits) + " bits per pixel are not supported");
  if (masked && l.bits != 16 && l.bits != 32)
    return Refuse(error, "bit fields with " + std::to_string(l.bits) + " bits per pixel are not supported");
  if (planes != 1) return Refuse(error, "it has " + std::to_string(planes) + " planes, not 1");
  if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide)
    return Refuse(error, "its size " + std::to_string(width) + " x " + std::to_string(height) + " is out of range");
  if (int64_t{width} * std::abs(int64_t{height}) > kMaxPixels)
    return Refuse(error, "it has more than " + std::to_string(kMaxPixels) + " pixels");
  l.width = width;
  l.topDown = height < 0;
  // Negating cannot overflow, since the range check has already ruled out heights below -kMaxSide.
  l.height = height < 0 ? -height : height;
  // Masks follow a 40-byte header and are the first fields of a longer one:
  // file offset 54 either way.
  if (masked) {
    for (uint32_t& m : l.masks) m = r.U32le();
  } else if (l.bits == 16) {
    l.masks[0] = 0x7C00, l.masks[1] = 0x03E0, l.masks[2] = 0x001F;
  } else {
    // Only 32-bit pixels use these; DecodeRow copies 24-bit and palette colours without masks.
    l.masks[0] = 0xFF0000, l.masks[1] = 0x00FF00, l.masks[2] = 0x0000FF;
  }
  size_t extraMasks = headerSize == 40 ? (l.compression == kBitfields        ? 12
                                          : l.compression == kAlphaBitfields ? 16
                                                                             : 0)
                                       : 0;
  l.paletteAt = 14 + static_cast<size_t>(headerSize) + extraMasks;
  if (paletted) {
    uint32_t full = 1u << l.bits;
    // Zero means a full table, and a larger count is cut to what an index can reach: 4 bits give
    // 16 entries.
    l.paletteCount = colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
    if (l.paletteAt + 4 * static_cast<size_t>(l.paletteCount) > file.size())
      return Refuse(error, "its colour table runs past the end of the file");
  }
  if (!r.ok()) return Refuse(error, "the file is cut short in its header");
  return true;
}

void DecodeRow(const Layout& l, ByteSpan row, ByteSpan palette, uint8_t* out) {
  const Channel red(l.masks[0]), green(l.masks[1]), blue(l.masks[2]);
  for (int x = 0; x < l.width; ++x, out += 3) {
    if (l.bits <= 8) {
      // Pixels are packed from the high bits down. With 4 bits, x = 2 starts at bit 8 and takes
      // the high half of byte 1; x = 3 starts at bit 12, where the shift is 8 - 4 - 4 = 0, and
      // takes the low half.
      size_t bit = static_cast<size_t>(x) * l.bits;
      uint32_t index = row[bit / 8] >> (8 - l.bits - bit % 8) & ((1u << l.bits) - 1);
      // An index past the colour table is drawn black.
      if (index < l.paletteCount)
        std::copy_n(&palette[index * 4], 3, out);
      else
        out[0] = out[1] = out[2] = 0;
    } else if (l.bits == 24) {
      std::copy_n(&row[x * 3], 3, out);
    } else {
      ByteReader r(row, static_cast<size_t>(x) * (l.bits / 8));
      uint32_t pixel = l.bits == 16 ? r.U16le() : r.U32le();
      out[0] = blue.Extract(pixel), out[1] = green.Extract(pixel), out[2] = red.Extract(pixel);
    }
  }
}

// For each destination index, the source indices and weights that make it.
struct Tap {
  int index;
  // The weights for one destination index add up to 1, apart from rounding, so flat areas keep
  // their colour.
  double weight;
};
std::vector<std::vector<Tap>> AxisTaps(int source, int target) {
  std::vector<std::vector<Tap>> taps(target);
  double scale = static_cast<double>(source) / target;
  for (int i = 0; i < target; ++i) {
    if (source == target) {
      taps[i].push_back({i, 1.0});
    } else if (source > target) {  // area: the share of each source pixel under this one
      // Going from 5 to 2, scale is 2.5 and index 0 covers 0 to 2.5: source pixels 0 and 1 weigh 1
      // / 2.5 = 0.4 each, and the half of pixel 2 weighs 0.2. The other half goes to index 1.
      double lo = i * scale, hi = (i + 1) * scale;
      for (int j = static_cast<int>(lo); j < source && j < hi; ++j) {
        double covered = std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j));
        if (covered > 0) taps[i].push_back({j, covered / scale});
      }
    } else {  // bilinear between the two nearest source centres
      // Going from 2 to 4, scale is 0.5 and index 1 lands at 1.5 * 0.5 - 0.5 = 0.25, so pixel 0
      // weighs 0.75 and pixel 1 weighs 0.25. Index 0 would land at -0.25; the clamp holds it on
      // the edge pixel.
      double at = std::clamp((i + 0.5) * scale - 0.5, 0.0, source - 1.0);
      int j = static_cast<int>(at);
      double f = at - j;
      taps[i].push_back({j, 1.0 - f});
      // On the last source pixel the clamp makes f 0, so leaving out the absent neighbour loses
      // nothing.
      if (j + 1 < source) taps[i].push_back({j + 1, f});
    }
  }
  return taps;
}

uint8_t ToByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

bool DecodeBmp(ByteSpan file, Picture& out, BmpInfo& info, std::string& error) {
  Layout l;
  if (!ReadLayout(file, l, error)) return false;
  // Rows are padded to four bytes in the file: 3 pixels of 24 bits take a stride of 12, of which
  // rowBytes covers 9.
  size_t stride = (static_cast<size_t>(l.width) * l.bits + 31) / 32 * 4;
  size_t rowBytes = (static_cast<size_t>(l.width) * l.bits + 7) / 8;
  // The last row may lack its padding; everything else must be in the file.
  if (l.pixelsAt > file.size() || (file.size() - l.pixelsAt) < stride * (l.height - 1) + rowBytes)
    return Refuse(error, "its pixels run past the end of the file");
  // A picture without a colour table may have paletteAt past the end of the file, and subspan must
  // not start beyond it.
  ByteSpan palette = file.subspan(std::min(l.paletteAt, file.size()));
  out.width = l.width;
  out.height = l.height;
  out.bgr.assign(static_cast<size_t>(l.width) * l.height * 3, 0);
  for (int y = 0; y < l.height; ++y) {
    int fileRow = l.topDown ? y : l.height - 1 - y;
    DecodeRow(l, file.subspan(l.pixelsAt + stride * fileRow, rowBytes), palette, out.Pixel(0, y));
  }
  info.bitsPerPixel = l.bits;
  info.topDown = l.topDown;
  return true;
}

Picture ScalePicture(const Picture& source, int width, int height) {
  auto across = AxisTaps(source.width, width);
  auto down = AxisTaps(source.height, height);
  // Horizontal pass into doubles, then the vertical pass rounds once.
  std::vector<double> wide(static_cast<size_t>(width) * source.height * 3, 0.0);
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < width; ++x)
      for (const Tap& t : across[x])
        for (int c = 0; c < 3; ++c)
          wide[(static_cast<size_t>(y) * width + x) * 3 + c] += t.weight * source.Pixel(t.index, y)[c];
  Picture out{width, height, Bytes(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        // Here t.index is a source row: wide has the new width but still the source's height.
        for (const Tap& t : down[y]) sum += t.weight * wide[(static_cast<size_t>(t.index) * width + x) * 3 + c];
        out.Pixel(x, y)[c] = ToByte(sum);
      }
  return out;
}

Bytes EncodeBottomUpRows(const Picture& p) {
  size_t stride = (static_cast<size_t>(p.width) * 3 + 3) / 4 * 4;
  Bytes rows(stride * p.height, 0);
  for (int y = 0; y < p.height; ++y)
    std::copy_n(p.Pixel(0, y), static_cast<size_t>(p.width) * 3, rows.begin() + stride * (p.height - 1 - y));
  return rows;
}

}  // namespace stubsmith
