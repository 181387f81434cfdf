// The files the README's commands name: two versions of a game file, a
// picture, a text and a song, written into the folder given.
#include <fstream>
#include <string>

#include "tests/fixtures/xm/xm_writer.h"
#include "tests/unit/stubsmith/fixtures.h"

namespace {

void Put(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = std::string(argv[1]) + "/";
  stubsmith::Bytes game = stubsmith::testing::RandomBytes(200000, 9), fixed = game;
  for (size_t i = 100; i < fixed.size(); i += 4001) fixed[i] ^= 0x5A;
  fixed.resize(210000, 0x20);
  Put(dir + "game-1.0.bin", game);
  Put(dir + "game-1.1.bin", fixed);
  Put(dir + "title.bmp", stubsmith::testing::BuildBmp({640, 448, 24}));
  // UTF-8, as an author's editor writes it: the window shows it converted.
  const std::string notes = "Fix 1.1 f\xC3\xBCr das Spiel\r\n";
  Put(dir + "notes.txt", std::vector<uint8_t>(notes.begin(), notes.end()));
  xmfixture::XmModule song;
  song.instruments.emplace_back();
  song.instruments.back().samples.emplace_back();
  song.instruments.back().samples.back().frames.assign(2000, 0x2000);
  Put(dir + "tune.xm", xmfixture::BuildXm(song));
  return 0;
}
