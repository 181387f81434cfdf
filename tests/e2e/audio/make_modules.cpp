// Writes the modules of the audio scenarios into a directory:
// tones.xm (two channels, slow changes), busy32.xm (32 channels, dense).
#include <cstdio>
#include <string>
#include <vector>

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
    std::fprintf(stderr, "usage: xm_e2e_modules OUTDIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  bool ok = Write(dir + "tones.xm", playertest::TestSong(64, 6)) && Write(dir + "busy32.xm", playertest::BusySong(32));
  return ok ? 0 : 1;
}
