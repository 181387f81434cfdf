// Seeds for the stubsmith fuzz targets (each reads all of them): a stub,
// pictures (BMP of several depths and RLE, PNG, JPEG, GIF), IPS patches, a
// shipped copy and a text.
#include <fstream>
#include <string>

#include "tests/unit/stubsmith/fixtures.h"
#include "tools/stubsmith/formats/ips.h"
#include "tools/stubsmith/ship/shipped.h"

using namespace stubsmith;

namespace {

void Put(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  const Bytes stub = testing::BuildStub();
  Put(dir + "/stub.exe", stub);
  Put(dir + "/pal4.bmp", testing::BuildBmp({5, 3, 4}));
  Put(dir + "/rgb16.bmp", testing::BuildBmp({4, 4, 16, true, true}));
  Put(dir + "/rgb32.bmp", testing::BuildBmp({3, 2, 32}));
  Put(dir + "/rle8.bmp", testing::BuildRleBmp(40, 5, 8, 1).file);
  Put(dir + "/rle4.bmp", testing::BuildRleBmp(40, 5, 4, 2).file);
  Bytes bgra(6 * 4 * 4);
  for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<uint8_t>(i * 11);
  Put(dir + "/alpha.png", testing::PngFile(6, 4, bgra));
  Bytes photo = testing::JpegFile(6, 4, bgra);
  Put(dir + "/photo.jpg", photo);
  // The same with a camera's Exif block: orientation 6, turned clockwise.
  const Bytes exif = {0xFF, 0xE1, 0,    34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                      1,    0,    0x12, 1,  3,   0,   1,   0,   0, 0, 6,   0,   0,  0, 0, 0, 0, 0};
  photo.insert(photo.begin() + 2, exif.begin(), exif.end());
  Put(dir + "/camera.jpg", photo);
  Put(dir + "/clear.gif", testing::GifFile(6, 4, Bytes(bgra.begin(), bgra.begin() + 48), Bytes(24, 3), true));
  Bytes a = testing::RandomBytes(64, 1), b = a, patch;
  b[3] ^= 1, b.resize(80, 7);
  std::string error;
  DiffIps(a, b, patch, error);
  Put(dir + "/diff.ips", patch);
  Bytes halves = a;
  halves.insert(halves.end(), b.begin(), b.begin() + 64);
  Put(dir + "/halves.bin", halves);
  MakeOutput made;
  if (MakeShippedCopy({stub, patch, std::nullopt, StampDate{}}, made, error)) Put(dir + "/shipped.exe", made.file);
  Put(dir + "/text.txt", {'c', 'a', 'f', 0xC3, 0xA9, ' ', 0xE2, 0x82, 0xAC, '\r', '\n'});
  return 0;
}
