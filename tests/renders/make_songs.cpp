// Writes the crafted songs of the reference renders into a folder: the songs
// of the player tests and the audio scenarios, two malformed modules, and the
// fuzz seeds.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fixtures/xm/malformed_songs.h"
#include "tests/fixtures/xm/seed_songs.h"
#include "tests/fixtures/xm/test_songs.h"

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: reference_songs OUTDIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  bool ok = Write(dir + "tones.xm", playertest::TestSong(64, 6)) && Write(dir + "short.xm", playertest::TestSong(40)) &&
            Write(dir + "restart.xm", playertest::TestSong(16, 3, 1)) &&
            Write(dir + "busy8.xm", playertest::BusySong(8)) && Write(dir + "busy32.xm", playertest::BusySong(32)) &&
            Write(dir + "odd16.xm", xmfixture::BuildXm(xmfixture::OddByte16BitSample())) &&
            Write(dir + "zerorows.xm", xmfixture::BuildXm(xmfixture::ZeroRowPatternWithData()));
  for (int variant = 0; ok && variant < xmfixture::kSeedSongs; ++variant)
    ok = Write(dir + "seed" + std::to_string(variant) + ".xm", xmfixture::BuildXm(xmfixture::SeedSong(variant)));
  return ok ? 0 : 1;
}
