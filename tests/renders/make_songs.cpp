// Writes the crafted songs into a folder: the songs of the player tests and
// the audio scenarios, two malformed modules, and the fuzz seeds. The
// reference renders take them all; the audio scenarios name the few they play.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/fixtures/ips/test_files.h"
#include "tests/fixtures/xm/malformed_songs.h"
#include "tests/fixtures/xm/seed_songs.h"
#include "tests/fixtures/xm/test_songs.h"

using ipsfix::WriteFileBytes;

namespace {

struct Song {
  std::string name;
  std::function<std::vector<uint8_t>()> bytes;
};

std::vector<Song> Songs() {
  std::vector<Song> songs = {
      {"tones.xm", [] { return playertest::TestSong(64, 6); }},
      {"short.xm", [] { return playertest::TestSong(40); }},
      {"restart.xm", [] { return playertest::TestSong(16, 3, 1); }},
      {"busy8.xm", [] { return playertest::BusySong(8); }},
      {"busy32.xm", [] { return playertest::BusySong(32); }},
      {"odd16.xm", [] { return xmfixture::BuildXm(xmfixture::OddByte16BitSample()); }},
      {"zerorows.xm", [] { return xmfixture::BuildXm(xmfixture::ZeroRowPatternWithData()); }},
  };
  // Cut modules: what is missing plays as zeros, whatever the counts claim.
  const auto cut = [](std::vector<uint8_t> bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
  };
  const auto whole8 = playertest::BusySong(8).size();
  songs.push_back({"cut-busy8-3of4.xm", [=] { return cut(playertest::BusySong(8), whole8 * 3 / 4); }});
  songs.push_back({"cut-busy8-half.xm", [=] { return cut(playertest::BusySong(8), whole8 / 2); }});
  // In the first pattern's cells, where the bytes the instruments then read
  // back (a missing header's size is 0) still make a module the player takes.
  songs.push_back({"cut-busy8-pattern.xm", [=] { return cut(playertest::BusySong(8), 2109); }});
  songs.push_back({"cut-busy32-pattern.xm", [=] { return cut(playertest::BusySong(32), 6992); }});
  songs.push_back({"cut-claims65535.xm", [] {
                     xmfixture::XmModule claims;
                     claims.channels = 64;
                     claims.patternCount = 65535;
                     claims.patterns.clear();
                     return xmfixture::BuildXm(claims);
                   }});
  for (int variant = 0; variant < xmfixture::kSeedSongs; ++variant)
    songs.push_back({"seed" + std::to_string(variant) + ".xm",
                     [variant] { return xmfixture::BuildXm(xmfixture::SeedSong(variant)); }});
  return songs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: reference_songs OUTDIR [NAME.xm ...]\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  const std::vector<std::string> wanted(argv + 2, argv + argc);
  const std::vector<Song> songs = Songs();
  for (const std::string& name : wanted) {
    bool known = false;
    for (const Song& song : songs) known = known || song.name == name;
    if (!known) {
      std::fprintf(stderr, "reference_songs: no song %s\n", name.c_str());
      return 2;
    }
  }
  for (const Song& song : songs) {
    bool write = wanted.empty();
    for (const std::string& name : wanted) write = write || song.name == name;
    if (write && !WriteFileBytes(dir + song.name, song.bytes())) return 1;
  }
  return 0;
}
