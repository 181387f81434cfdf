// Writes the modules of the audio scenarios into a directory:
// tones.xm (two channels, slow changes), busy32.xm (32 channels, dense).
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fixtures/ips/test_files.h"
#include "tests/fixtures/xm/test_songs.h"

using ipsfix::WriteFileBytes;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xm_e2e_modules OUTDIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  bool ok = WriteFileBytes(dir + "tones.xm", playertest::TestSong(64, 6)) &&
            WriteFileBytes(dir + "busy32.xm", playertest::BusySong(32));
  return ok ? 0 : 1;
}
