/*
 * Builds the test inputs in memory, byte by byte, so that a test knows what each file holds
 * without reading one from disk. Headers are written at fixed offsets by Put, which grows the
 * buffer as it goes, and StrideOf gives the row size for the bitmaps. Where a test must compare
 * pixels, the expected colours come from the same source as the file: BuildBmp draws with
 * ExpectedColour, and BuildRleBmp returns its decoded picture beside the file. No state is kept
 * between calls, and random content depends on the seed alone. The image writer's function bodies
 * are compiled at the end, which only one source file of a program may do.
 */
#include "tests/unit/stubsmith/fixtures.h"

#include <stb_image_write.h>

#include <algorithm>
#include <random>

#include "tools/stubsmith/formats/pe.h"

namespace stubsmith::testing {
namespace {

// Section data sits at this address in memory and at kSectionFile in the file, so a file offset is
// RVA - 0x1000 + 0x200.
constexpr uint32_t kSectionRva = 0x1000;
constexpr size_t kSectionFile = 0x200;
// PE32 optional header: 96 fixed bytes plus 16 data directories of 8 bytes.
constexpr size_t kOptionalSize = 224;

// Writes the low width bytes of value, least significant first. A short buffer is extended with
// zeros, so gaps between fields read as 0 and at == b.size() appends. Negative arguments arrive as
// two's complement, which is what a signed height field needs.
void Put(Bytes& b, size_t at, uint32_t value, int width) {
  if (b.size() < at + width) b.resize(at + width, 0);
  for (int i = 0; i < width; ++i) b[at + i] = value >> (8 * i) & 0xFF;
}

// Bitmap rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which round up
// to 4 words or 16 bytes.
size_t StrideOf(int width, int bits) { return (static_cast<size_t>(width) * bits + 31) / 32 * 4; }

// The resource section of a stub: one named resource per type, each as the
// loader finds it (type, name and language directories, then the data entry),
// the names, then the data, 16-byte aligned. Types must be in rising order.
struct StubResource {
  uint32_t type;
  std::string name;
  Bytes data;
};

// All offsets are fixed before anything is written, because directories point forward to names and
// data. Directory and name offsets count from the start of the section, but a data entry holds an
// RVA.
Bytes ResourceSection(const std::vector<StubResource>& list) {
  Bytes rsrc;
  const size_t n = list.size();
  Put(rsrc, 14, static_cast<uint32_t>(n), 2);  // root: n id entries
  size_t at = 16 + 8 * n;
  std::vector<size_t> nameDir(n), langDir(n), entry(n), name(n);
  // Each resource takes 64 bytes: two directories of 16 + 8 bytes with a single entry each, then a
  // 16-byte data entry. With two resources the first block starts at 32, the second at 96, and the
  // names at 160.
  for (size_t i = 0; i < n; ++i) nameDir[i] = at, langDir[i] = at + 24, entry[i] = at + 48, at += 64;
  for (size_t i = 0; i < n; ++i) name[i] = at, at += 2 + 2 * list[i].name.size();
  for (size_t i = 0; i < n; ++i) {
    const StubResource& r = list[i];
    // The high bit marks an offset as leading to a further directory, or to a name string in the
    // entries below. The language entry lacks it because it leads to a data entry, the leaf.
    Put(rsrc, 16 + 8 * i, r.type, 4), Put(rsrc, 20 + 8 * i, 0x80000000 | static_cast<uint32_t>(nameDir[i]), 4);
    Put(rsrc, nameDir[i] + 12, 1, 2);  // one named entry
    Put(rsrc, nameDir[i] + 16, 0x80000000 | static_cast<uint32_t>(name[i]), 4);
    Put(rsrc, nameDir[i] + 20, 0x80000000 | static_cast<uint32_t>(langDir[i]), 4);
    Put(rsrc, langDir[i] + 14, 1, 2), Put(rsrc, langDir[i] + 16, 1033, 4);
    Put(rsrc, langDir[i] + 20, static_cast<uint32_t>(entry[i]), 4);
    // Names are a 16-bit character count followed by 16-bit characters, with no terminator.
    Put(rsrc, name[i], static_cast<uint32_t>(r.name.size()), 2);
    for (size_t k = 0; k < r.name.size(); ++k) Put(rsrc, name[i] + 2 + 2 * k, r.name[k], 2);
  }
  for (size_t i = 0; i < n; ++i) {
    // For the default stub the two names end at 234, so the bitmap starts at 240, RVA 0x10F0.
    at = (std::max(at, rsrc.size()) + 15) / 16 * 16;
    Put(rsrc, entry[i], kSectionRva + static_cast<uint32_t>(at), 4);
    Put(rsrc, entry[i] + 4, static_cast<uint32_t>(list[i].data.size()), 4);
    rsrc.resize(at, 0);
    rsrc.insert(rsrc.end(), list[i].data.begin(), list[i].data.end());
    at = rsrc.size();
  }
  return rsrc;
}

}  // namespace

Bytes BuildStub(const StubShape& s) {
  // A negative height means top-down rows, so the pixel size needs its absolute value; the header
  // below keeps the sign.
  size_t pixels = StrideOf(s.width, s.bits) * (s.height < 0 ? -s.height : s.height);
  Bytes bitmap(40, 0);
  Put(bitmap, 0, 40, 4), Put(bitmap, 4, s.width, 4), Put(bitmap, 8, s.height, 4);
  Put(bitmap, 12, 1, 2), Put(bitmap, 14, s.bits, 2);
  // Only the bytes added after the 40-byte header take the fill value.
  bitmap.resize(40 + pixels, s.pixelFill);
  std::vector<StubResource> resources = {{2, s.resourceName, bitmap}};
  // Type 10 goes after type 2 to keep the rising order ResourceSection needs.
  if (s.checkResource) resources.push_back({10, "FILECHECK", Bytes(20, 0)});
  Bytes rsrc = ResourceSection(resources);
  for (int i = 0; i < s.dateLines; ++i) PutText(rsrc, " Date of creation: 01/01/2000 0:0:0     \r\n");
  // Without zeroEnd the section gets one byte beyond the 0x200 boundary, set to 0xCC: 0x210 bytes
  // become 0x401 instead of 0x400. The sizes in the headers follow, since they are taken from rsrc
  // afterwards.
  rsrc.resize((rsrc.size() + 0x1FF) / 0x200 * 0x200 + (s.zeroEnd ? 0 : 1), 0);
  if (!s.zeroEnd) rsrc.back() = 0xCC;

  Bytes pe;
  Put(pe, 0, 0x5A4D, 2), Put(pe, 0x3C, 0x40, 4);
  Put(pe, 0x40, 0x4550, 4), Put(pe, 0x44, 0x14C, 2), Put(pe, 0x46, 1, 2);
  Put(pe, 0x54, kOptionalSize, 2), Put(pe, 0x56, 0x0102, 2);
  // The PE signature at 0x40 takes 4 bytes and the file header 20, so the optional header starts
  // here.
  const size_t opt = 0x58;
  Put(pe, opt, 0x10B, 2), Put(pe, opt + 92, 16, 4);
  // Alignments, image and header sizes as a linker writes them.
  Put(pe, opt + 32, 0x1000, 4), Put(pe, opt + 36, 0x200, 4);
  // Image size counts the header page plus the section rounded up to whole 0x1000 pages.
  Put(pe, opt + 56, kSectionRva + static_cast<uint32_t>((rsrc.size() + 0xFFF) / 0x1000 * 0x1000), 4);
  Put(pe, opt + 60, kSectionFile, 4);
  // Directories start at offset 96, and the resource directory is number 2, hence 16 bytes
  // further.
  Put(pe, opt + 96 + 16, kSectionRva, 4), Put(pe, opt + 96 + 20, static_cast<uint32_t>(rsrc.size()), 4);
  const size_t section = opt + kOptionalSize;
  for (int i = 0; i < 5; ++i) pe.resize(section + 8, 0), pe[section + i] = ".rsrc"[i];
  Put(pe, section + 8, static_cast<uint32_t>(rsrc.size()), 4), Put(pe, section + 12, kSectionRva, 4);
  Put(pe, section + 16, static_cast<uint32_t>(rsrc.size()), 4), Put(pe, section + 20, kSectionFile, 4);
  // Padding the headers must come before the append, or the section would not land at the file
  // offset its header gives. The section header ends at 0x160, which leaves room for four more.
  pe.resize(kSectionFile, 0);
  pe.insert(pe.end(), rsrc.begin(), rsrc.end());
  return pe;
}

// The stub must carry its bitmap under kPictureResourceName. The 40 skips the info header; in the
// default stub the bitmap is at 0x2F0 and its pixels at 0x318.
size_t StubPixelOffset(const Bytes& stub) {
  FileSpan span;
  std::string error;
  FindNamedResource(stub, kResourceTypeBitmap, kPictureResourceName, span, error);
  return span.offset + 40;
}

// Paletted colours depend on the index alone, so BuildBmp can get palette entry i by asking for
// pixel (i, 0). With 4 bits, index 3 gives blue 51, green 204, red 111.
void ExpectedColour(const BmpShape& s, int x, int y, uint8_t bgr[3]) {
  if (s.bits <= 8) {
    int colours = 1 << s.bits;
    int index = (x + y) % colours;
    bgr[0] = static_cast<uint8_t>(index * 255 / (colours - 1));
    bgr[1] = static_cast<uint8_t>(255 - bgr[0]);
    bgr[2] = static_cast<uint8_t>(index * 37);
    return;
  }
  // Values a 5-bit channel holds exactly (multiples of 8 widened by 255/31
  // would round; these are n * 33 / 4 ... kept simple: 0 or 255 for 16 bits).
  if (s.bits == 16) {
    bgr[0] = (x & 1) ? 255 : 0, bgr[1] = (y & 1) ? 255 : 0, bgr[2] = ((x + y) & 2) ? 255 : 0;
    return;
  }
  // Used for 24 and 32 bits. Each channel has its own step and offset, so swapped channels or axes
  // show up; values wrap at 256, as at x = 7, where blue is 281 - 256 = 25.
  bgr[0] = static_cast<uint8_t>(x * 40 + 1), bgr[1] = static_cast<uint8_t>(y * 50 + 2),
  bgr[2] = static_cast<uint8_t>(x * 7 + y * 11 + 3);
}

Bytes BuildBmp(const BmpShape& s) {
  const bool paletted = s.bits <= 8;
  const uint32_t colours = paletted ? 1u << s.bits : 0;
  const size_t masks = s.bitfields ? 12 : 0;
  // File header, info header, optional masks, then the palette: a 4-bit file has its pixels at 54
  // + 64 = 118.
  const size_t pixelsAt = 14 + 40 + masks + 4 * colours;
  const size_t stride = StrideOf(s.width, s.bits);
  Bytes b(pixelsAt + stride * s.height, 0);
  b[0] = 'B', b[1] = 'M';
  Put(b, 2, static_cast<uint32_t>(b.size()), 4), Put(b, 10, static_cast<uint32_t>(pixelsAt), 4);
  Put(b, 14, 40, 4), Put(b, 18, s.width, 4), Put(b, 22, s.topDown ? -s.height : s.height, 4);
  Put(b, 26, 1, 2), Put(b, 28, s.bits, 2), Put(b, 30, s.bitfields ? 3 : 0, 4);
  // Explicit masks put red in the low bits, the reverse of the defaults.
  const uint32_t red = s.bits == 16 ? 0x001F : 0x0000FF, green = s.bits == 16 ? 0x03E0 : 0x00FF00,
                 blue = s.bits == 16 ? 0x7C00 : 0xFF0000;
  if (s.bitfields) Put(b, 54, red, 4), Put(b, 58, green, 4), Put(b, 62, blue, 4);
  for (uint32_t i = 0; i < colours; ++i) {
    uint8_t c[3];
    ExpectedColour(s, static_cast<int>(i), 0, c);
    Put(b, 54 + masks + 4 * i, c[0] | c[1] << 8 | c[2] << 16, 4);
  }
  for (int y = 0; y < s.height; ++y) {
    // Bottom-up files store the last row first: with height 3, picture row 0 goes to stored row 2.
    size_t row = pixelsAt + stride * (s.topDown ? y : s.height - 1 - y);
    for (int x = 0; x < s.width; ++x) {
      uint8_t c[3];
      ExpectedColour(s, x, y, c);
      if (paletted) {
        size_t bit = static_cast<size_t>(x) * s.bits;
        // The leftmost pixel takes the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by 0
        // within the same byte, so the values are ORed into a buffer that starts as zeros.
        b[row + bit / 8] |= ((x + y) % colours) << (8 - s.bits - bit % 8);
      } else if (s.bits == 24) {
        b[row + 3 * x] = c[0], b[row + 3 * x + 1] = c[1], b[row + 3 * x + 2] = c[2];
      } else if (s.bits == 16) {
        bool swap = s.bitfields;
        uint32_t r5 = c[2] >> 3, g5 = c[1] >> 3, b5 = c[0] >> 3;
        Put(b, row + 2 * x, swap ? (b5 << 10 | g5 << 5 | r5) : (r5 << 10 | g5 << 5 | b5), 2);
      } else {
        uint32_t v = s.bitfields ? (c[0] << 16 | c[1] << 8 | c[2]) : (c[2] << 16 | c[1] << 8 | c[0]);
        // The top byte belongs to no colour channel in either layout; a non-zero value shows
        // whether a reader keeps it out of the colours.
        Put(b, row + 4 * x, v | 0xAB000000u, 4);
      }
    }
  }
  return b;
}

Bytes SolidBmp(int width, int height, uint8_t blue, uint8_t green, uint8_t red) {
  const size_t stride = StrideOf(width, 24);
  Bytes b(54 + stride * height, 0);
  b[0] = 'B', b[1] = 'M';
  Put(b, 2, static_cast<uint32_t>(b.size()), 4), Put(b, 10, 54, 4), Put(b, 14, 40, 4);
  Put(b, 18, width, 4), Put(b, 22, height, 4), Put(b, 26, 1, 2), Put(b, 28, 24, 2);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      b[54 + stride * y + 3 * x] = blue, b[55 + stride * y + 3 * x] = green, b[56 + stride * y + 3 * x] = red;
  return b;
}

// Only raw generator output is used, with no library distributions, so a seed gives the same file
// on every platform.
RleBmp BuildRleBmp(int width, int height, int bits, uint32_t seed) {
  std::mt19937 rng(seed);
  auto below = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  const int colours = 1 << bits;
  Bytes palette(4 * colours);
  for (uint8_t& v : palette) v = static_cast<uint8_t>(rng());
  // The picture, top-down, as segments of one index, of two alternating
  // indices, of noise, and of skipped (black) pixels; -1 marks a skipped one.
  std::vector<std::vector<int>> index(height, std::vector<int>(width));
  for (auto& row : index)
    for (int x = 0; x < width;) {
      const int kind = below(4), length = 1 + below(kind == 3 ? 8 : 300);
      const int a = below(colours), b = below(colours);
      for (int i = 0; i < length && x < width; ++i, ++x)
        row[x] = kind == 0 ? a : kind == 1 ? (i & 1 ? b : a) : kind == 2 ? below(colours) : -1;
    }
  Bytes rle;
  auto emit = [&](std::initializer_list<int> bytes) {
    for (int v : bytes) rle.push_back(static_cast<uint8_t>(v));
  };
  auto nibbles = [&](int a, int b) { return bits == 4 ? a << 4 | b : a; };
  for (int r = 0; r < height; ++r) {
    const std::vector<int>& row = index[height - 1 - r];  // rows are stored bottom-up
    int x = 0;
    while (x < width) {
      // The limit is 255 because counts and jump distances are single bytes; a longer stretch
      // takes several codes.
      int n = 0;  // pixels from x on of the same kind (skipped or not), at most 255
      while (x + n < width && n < 255 && (row[x + n] < 0) == (row[x] < 0)) ++n;
      // Nothing is written for the skipped tail, as the end-of-line code below covers it. A wholly
      // skipped row is just that code.
      if (row[x] < 0 && x + n == width) break;  // the line ends early
      if (row[x] < 0) {
        emit({0, 2, n, 0});  // jump
        x += n;
      } else if (n >= 3 && below(2) == 0) {
        // Literal counts start at 3 because 0, 1 and 2 after a zero byte mean end of line, end of
        // picture and jump. The result lies between 3 and n.
        const int count = 3 + below(n - 2);
        emit({0, count});
        for (int i = 0; i < count; i += bits == 4 ? 2 : 1)
          emit({nibbles(row[x + i], i + 1 < count ? row[x + i + 1] : 0)});
        // Literal stretches are padded to an even length. Testing the total size works because
        // every other code is 2 or 4 bytes long.
        if (rle.size() & 1) emit({0});
        x += count;
      } else {
        int count = 1;  // RLE4 repeats two indices in turn, RLE8 one
        // In RLE4 the indices 5 7 5 7 7 give a count of 4 and the byte 0x57. In RLE8 second equals
        // the first index, so the loop counts equal pixels.
        const int second = bits == 4 && n > 1 ? row[x + 1] : row[x];
        while (count < n && row[x + count] == (count & 1 ? second : row[x])) ++count;
        emit({count, nibbles(row[x], second)});
        x += count;
      }
    }
    emit({0, 0});
  }
  emit({0, 1});

  RleBmp out{Bytes(14 + 40 + palette.size(), 0), width, height, Bytes(static_cast<size_t>(width) * height * 3, 0)};
  Bytes& b = out.file;
  b[0] = 'B', b[1] = 'M';
  // The buffer ends after the palette here, so its size is the pixel data offset. The total file
  // size can only be set once the codes are appended.
  Put(b, 10, static_cast<uint32_t>(b.size()), 4), Put(b, 14, 40, 4), Put(b, 18, width, 4), Put(b, 22, height, 4);
  Put(b, 26, 1, 2), Put(b, 28, bits, 2), Put(b, 30, bits == 8 ? 1 : 2, 4),
      Put(b, 34, static_cast<uint32_t>(rle.size()), 4);
  std::copy(palette.begin(), palette.end(), b.begin() + 54);
  b.insert(b.end(), rle.begin(), rle.end());
  Put(b, 2, static_cast<uint32_t>(b.size()), 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (index[y][x] >= 0)
        std::copy_n(&palette[4 * index[y][x]], 3, &out.expected[(static_cast<size_t>(y) * width + x) * 3]);
  return out;
}

namespace {

// Receives the image writer's output, which may come in several pieces, so it appends to the
// buffer passed as context.
void Append(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// The image writer expects red first. The length must be a multiple of 4.
Bytes Rgba(const Bytes& bgra) {
  Bytes rgba = bgra;
  for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  return rgba;
}

}  // namespace

Bytes PngFile(int width, int height, const Bytes& bgra) {
  Bytes out;
  stbi_write_png_to_func(Append, &out, width, height, 4, Rgba(bgra).data(), width * 4);
  return out;
}

// JPEG is lossy even at quality 100 and drops alpha, so decoded pixels are only close to the
// input.
Bytes JpegFile(int width, int height, const Bytes& bgra) {
  Bytes out;
  stbi_write_jpg_to_func(Append, &out, width, height, 4, Rgba(bgra).data(), 100);
  return out;
}

Bytes GifFile(int width, int height, const Bytes& palette, const Bytes& indices, bool transparent) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put(b, 6, width, 2), Put(b, 8, height, 2);
  b.insert(b.end(), {0xF7, 0, 0});  // a global table of 256 colours
  // The table must have exactly 768 bytes, as the header announces 256 colours; a shorter palette
  // is filled up with black.
  Bytes table = palette;
  table.resize(768, 0);
  b.insert(b.end(), table.begin(), table.end());
  if (transparent) b.insert(b.end(), {0x21, 0xF9, 4, 1, 0, 0, 255, 0});
  b.push_back(0x2C);
  Put(b, b.size(), 0, 4), Put(b, b.size(), width, 2), Put(b, b.size(), height, 2);
  b.insert(b.end(), {0, 8});  // no local table; codes of 8-bit indices
  // Nine-bit codes, least significant bit first; a clear code before the
  // reader's table would grow to ten bits keeps every code a literal.
  Bytes codes;
  uint32_t acc = 0;
  int held = 0;
  // At most 7 bits stay held between calls. The clear code 256 emits 0x00 and leaves a 1; the
  // literal 5 then gives 1 | 5 << 1, emitted as 0x0B.
  auto code = [&](uint32_t c) {
    acc |= c << held, held += 9;
    for (; held >= 8; held -= 8, acc >>= 8) codes.push_back(static_cast<uint8_t>(acc));
  };
  for (size_t i = 0; i < indices.size(); ++i) {
    // The first code after a clear adds no table entry, so 254 literals add 253, from 258 to 510.
    // That stays below 512, where codes would widen.
    if (i % 254 == 0) code(256);
    code(indices[i]);
  }
  code(257);
  if (held > 0) codes.push_back(static_cast<uint8_t>(acc));
  // Data goes in blocks of up to 255 bytes, each led by its length; the zero written afterwards
  // ends the chain.
  for (size_t at = 0; at < codes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, codes.size() - at);
    b.push_back(static_cast<uint8_t>(n));
    b.insert(b.end(), codes.begin() + at, codes.begin() + at + n);
  }
  b.insert(b.end(), {0, 0x3B});
  return b;
}

// The offsets probe limits of the IPS format: 0x454F46 is "EOF" in ASCII, the end marker, so no
// record may start there. Starts have 24 bits and lengths 16, so the last reachable byte is
// 0xFFFFFF + 65534 = 0x100FFFD.
std::vector<DiffShape> DiffShapes() {
  return {
      {"identical", 4096, [](Bytes&) {}},
      {"one byte", 4096, [](Bytes& b) { b[1000] ^= 1; }},
      {"first and last byte", 4096, [](Bytes& b) { b[0] ^= 1, b[4095] ^= 1; }},
      {"scattered", 1 << 16,
       [](Bytes& b) {
         for (size_t i = 7; i < b.size(); i += 97) b[i] ^= 0x5A;
       }},
      {"close pairs", 4096,
       [](Bytes& b) {
         // Pairs lie 1 to 11 bytes apart, as at 1500 and 1505, to try both joining changes and
         // splitting them.
         for (size_t gap = 1; gap < 12; ++gap) b[gap * 300] ^= 1, b[gap * 300 + gap] ^= 1;
       }},
      {"long run", 1 << 18, [](Bytes& b) { std::fill(b.begin() + 100, b.begin() + 200000, 0xEE); }},
      {"runs inside changes", 8192,
       [](Bytes& b) {
         // Every third block of 20 bytes is a run, such as 120 to 139, and the blocks between are
         // inverted.
         for (size_t i = 100; i < 4000; ++i) b[i] = (i / 20) % 3 == 0 ? 0x11 : static_cast<uint8_t>(~b[i]);
       }},
      {"record longer than 65535", 1 << 18,
       [](Bytes& b) {
         // Inverting changes every byte for certain, which a fixed fill over random data would
         // not.
         for (size_t i = 10; i < 200000; ++i) b[i] = static_cast<uint8_t>(~b[i]);
       }},
      {"growth", 4096, [](Bytes& b) { b.resize(9000, 0x33); }},
      {"growth by zeros", 4096, [](Bytes& b) { b.resize(70000, 0); }},
      {"growth with scattered bytes", 4096,
       [](Bytes& b) {
         b.resize(100000, 0);
         b[50000] = 1, b[99990] = 2;
       }},
      {"from empty", 0, [](Bytes& b) { b.assign(300, 4); }},
      {"change at 0x454F46", 0x460000, [](Bytes& b) { b[0x454F46] ^= 1; }},
      {"run at 0x454F46", 0x460000, [](Bytes& b) { std::fill_n(&b[0x454F46], 100, 0x77); }},
      {"run at 0x454F46 after an equal byte", 0x460000, [](Bytes& b) { std::fill_n(&b[0x454F46], 100, 0x77); },
       [](Bytes& b) { b[0x454F45] = 0x77; }},
      {"run of 65535 at 0x454F46", 0x470000, [](Bytes& b) { std::fill_n(&b[0x454F46], 65535, 0x77); },
       [](Bytes& b) { b[0x454F45] = 0x77; }},
      {"long plain ending at 0x454F46", 0x470000,
       [](Bytes& b) {
         // A record of the full 65535 bytes from the first change ends just before 0x454F46, so
         // the next would start exactly there.
         for (size_t i = 0x454F46 - 65535; i < 0x454F46 + 65535; ++i) b[i] = static_cast<uint8_t>(~b[i]);
       }},
      {"last reachable byte", 0x1000000, [](Bytes& b) { b.resize(0x100FFFE, 0), b[0x100FFFD] = 1, b[0xFFFFF0] ^= 1; }},
      // Records start at 0xFFFFFF at most: what reaches across it.
      {"changes across 0xFFFFFF", 0x1000100,
       [](Bytes& b) {
         // Changes 16 bytes up to 0xFFFFFF and 16 beyond, which only a record starting at or
         // before 0xFFFFFF can reach.
         for (size_t i = 0xFFFFF0; i < 0x1000010; ++i) b[i] = static_cast<uint8_t>(~b[i]);
       }},
      {"zeros across 0xFFFFFF", 0x1000100, [](Bytes& b) { std::fill_n(&b[0xFFFF00], 0x200, 0); },
       [](Bytes& b) { std::fill_n(&b[0xFFFF00], 0x200, 0x11); }},
      {"growth across 0xFFFFFF", 0xFFFF00, [](Bytes& b) { b.resize(0x1000100, 0x22); }},
  };
}

Bytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

}  // namespace stubsmith::testing

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>
