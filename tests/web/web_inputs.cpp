// The page test's inputs, written into the folder given: two versions of a
// game file (and two of one name in folders of their own), pictures of every
// kind stubsmith takes, texts in each encoding, and songs for the renderer.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fixtures/xm/seed_songs.h"
#include "tests/fixtures/xm/test_songs.h"
#include "tests/fixtures/xm/xm_writer.h"
#include "tests/unit/stubsmith/fixtures.h"

namespace {

using stubsmith::Bytes;

void Put(const std::string& path, const Bytes& b) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A picture of w x h with a gradient and, where alpha is, a transparent corner.
Bytes Pixels(int w, int h, bool alpha) {
  Bytes bgra;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bgra.push_back(static_cast<uint8_t>(x * 255 / w));
      bgra.push_back(static_cast<uint8_t>(y * 255 / h));
      bgra.push_back(static_cast<uint8_t>((x + y) % 256));
      bgra.push_back(alpha && x < w / 3 && y < h / 3 ? 0 : 255);
    }
  return bgra;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = std::string(argv[1]) + "/";
  Bytes game = stubsmith::testing::RandomBytes(300000, 11), fixed = game;
  for (size_t i = 50; i < fixed.size(); i += 2999) fixed[i] ^= 0xA5;
  fixed.resize(320000, 0x41);
  Put(dir + "game-1.0.bin", game);
  Put(dir + "game-1.1.bin", fixed);
  // The same name for both: the page keeps them apart.
  Put(dir + "old/game.bin", game);
  Put(dir + "new/game.bin", fixed);
  Bytes other = game;
  other.resize(123456);
  Put(dir + "other.bin", other);

  Put(dir + "title.bmp", stubsmith::testing::BuildBmp({640, 448, 24}));
  Put(dir + "paletted.bmp", stubsmith::testing::BuildBmp({100, 80, 8}));
  Put(dir + "logo.png", stubsmith::testing::PngFile(200, 90, Pixels(200, 90, true)));
  Put(dir + "photo.jpg", stubsmith::testing::JpegFile(320, 224, Pixels(320, 224, false)));
  Bytes palette, indices;
  for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  for (int i = 0; i < 64 * 48; ++i) indices.push_back(static_cast<uint8_t>(i % 256));
  Put(dir + "anim.gif", stubsmith::testing::GifFile(64, 48, palette, indices, true));

  Put(dir + "notes.txt", Text("Fix 1.1 for the game\r\nRead me first.\r\n"));
  Put(dir + "utf8.txt", Text("Caf\xC3\xA9 na\xC3\xAFve \xE2\x82\xAC 5\nline two \xE2\x98\x83\n"));
  Bytes utf16 = {0xFF, 0xFE};
  for (char16_t c : std::u16string(u"Gr\u00FC\u00DFe\r\n\u00A9 2027"))
    utf16.insert(utf16.end(), {uint8_t(c), uint8_t(c >> 8)});
  Put(dir + "utf16.txt", utf16);
  Put(dir + "cp1252.txt", Text("Espa\xF1ol \x80 100\r\n"));

  Put(dir + "short.xm", playertest::TestSong(16, 3, 1));
  Put(dir + "busy.xm", playertest::BusySong(8));
  Put(dir + "busy32.xm", playertest::BusySong(32));
  for (int v = 0; v < 3; ++v) Put(dir + "seed" + std::to_string(v) + ".xm", xmfixture::BuildXm(xmfixture::SeedSong(v)));
  return 0;
}
