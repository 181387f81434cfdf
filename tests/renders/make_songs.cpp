// Writes the crafted songs of the reference renders into a folder: the songs
// of the player tests and the audio scenarios, two malformed modules, and the
// fuzz seeds.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fixtures/ips/test_files.h"
#include "tests/fixtures/xm/malformed_songs.h"
#include "tests/fixtures/xm/seed_songs.h"
#include "tests/fixtures/xm/test_songs.h"

using ipsfix::WriteFileBytes;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: reference_songs OUTDIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  bool ok = WriteFileBytes(dir + "tones.xm", playertest::TestSong(64, 6)) &&
            WriteFileBytes(dir + "short.xm", playertest::TestSong(40)) &&
            WriteFileBytes(dir + "restart.xm", playertest::TestSong(16, 3, 1)) &&
            WriteFileBytes(dir + "busy8.xm", playertest::BusySong(8)) &&
            WriteFileBytes(dir + "busy32.xm", playertest::BusySong(32)) &&
            WriteFileBytes(dir + "odd16.xm", xmfixture::BuildXm(xmfixture::OddByte16BitSample())) &&
            WriteFileBytes(dir + "zerorows.xm", xmfixture::BuildXm(xmfixture::ZeroRowPatternWithData()));
  for (int variant = 0; ok && variant < xmfixture::kSeedSongs; ++variant)
    ok = WriteFileBytes(dir + "seed" + std::to_string(variant) + ".xm",
                        xmfixture::BuildXm(xmfixture::SeedSong(variant)));
  return ok ? 0 : 1;
}
