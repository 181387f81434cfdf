// Writes the fuzz seeds: the seed songs of the XM fixtures.
#include <cstdio>
#include <string>

#include "tests/fixtures/xm/seed_songs.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  for (int variant = 0; variant < xmfixture::kSeedSongs; ++variant) {
    const std::vector<uint8_t> bytes = xmfixture::BuildXm(xmfixture::SeedSong(variant));
    const std::string path = std::string(argv[1]) + "/seed" + std::to_string(variant) + ".xm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 1;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return 0;
}
