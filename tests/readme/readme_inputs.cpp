// The files the README's commands name: two versions of a game file, a
// picture, a text and a song, written into the folder given.
#include <cmath>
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
  // A looped tone, struck twice per pattern: a tune that is heard.
  xmfixture::XmModule song;
  xmfixture::XmSample tone;
  for (int i = 0; i < 100; ++i)
    tone.frames.push_back(static_cast<int16_t>(std::lround(12000 * std::sin(i * 0.0628318))));
  tone.loopType = 1;
  tone.loopLength = 100;
  song.instruments.push_back(xmfixture::OneSampleInstrument(tone));
  song.patterns[0].At(0, 0, song.channels) = {49, 1, 0, 0, 0};
  song.patterns[0].At(32, 1, song.channels) = {56, 1, 0, 0, 0};
  Put(dir + "tune.xm", xmfixture::BuildXm(song));
  return 0;
}
