// Writes the crafted songs into a folder: the songs of the player tests and
// the audio scenarios, two malformed modules, and the fuzz seeds. The
// reference renders take them all; the audio scenarios name the few they play.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "music/core/heap.h"
#include "music/core/mixer.h"
#include "music/core/render.h"
#include "music/core/song.h"

#include "tests/fixtures/ips/test_files.h"
#include "tests/fixtures/xm/malformed_songs.h"
#include "tests/fixtures/xm/seed_songs.h"
#include "tests/fixtures/xm/test_songs.h"

using ipsfix::WriteFileBytes;

namespace {

// The bytes come from a function so that a song is built only when it is written; checking names
// or skipping songs builds nothing.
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

// Marks the channels that have a voice sounding now.
void MarkSounding(const music::SongState& song, std::vector<bool>& sounding) {
  for (int c = 0; c < song.numChannels; ++c)
    for (const music::VoiceSlot& slot : song.voices[c].slot)
      if (slot.sample != nullptr &&
          (slot.gainLeft != 0 || slot.gainRight != 0 || slot.curLeft != 0 || slot.curRight != 0))
        sounding[static_cast<size_t>(c)] = true;
}

// Where a song is over output frames first..last of a render from its start:
// the order, row and tick of the first and of the last, and the channels whose
// voices sound in any tick between. check_renders.py names a render's first
// differing block with it.
int Where(const char* path, uint64_t first, uint64_t last, bool stopAtEnd) {
  const std::vector<uint8_t> bytes = ipsfix::ReadFileBytes(path);
  if (bytes.empty()) {
    std::fprintf(stderr, "reference_songs: cannot read %s\n", path);
    return 1;
  }
  auto state = std::make_unique<music::RenderState>();
  music::ArenaHeap heap;
  if (!heap.Create() || music::LoadModule(state->song, bytes::ByteSpan(bytes), heap) != music::LoadError::Ok) {
    std::fprintf(stderr, "reference_songs: %s does not load\n", path);
    return 1;
  }
  music::SongState& song = state->song;
  uint64_t at = 0;  // frames mixed so far
  uint32_t done = 0;
  uint32_t tick = 0;  // of the row, the one playing
  std::string from;   // where frame `first` is
  std::vector<bool> sounding(static_cast<size_t>(song.numChannels), false);
  for (;;) {
    if (song.framesLeft == 0) {
      tick = song.tick;  // StartTick starts this one and counts on
      if (music::StartTick(song, stopAtEnd) == music::TickStart::Ended) {
        std::printf("the song ended before frame %llu\n", static_cast<unsigned long long>(from.empty() ? first : last));
        return 0;
      }
    }
    const uint32_t n = std::min<uint32_t>(song.framesLeft, music::kBlockFrames - done);
    music::MixVoices(song, state->mix, static_cast<int>(done), static_cast<int>(n));
    if (at + n > first) {
      const std::string here = "order " + std::to_string(song.order) + ", row " + std::to_string(song.row) + ", tick " +
                               std::to_string(tick);
      if (from.empty()) from = here;
      MarkSounding(song, sounding);
      if (at + n > last) {
        std::string list;
        for (size_t c = 0; c < sounding.size(); ++c)
          if (sounding[c]) list += (list.empty() ? "" : " ") + std::to_string(c);
        std::printf("%s%s; channels sounding: %s\n", from.c_str(), here == from ? "" : (" to " + here).c_str(),
                    list.empty() ? "none" : list.c_str());
        return 0;
      }
    }
    at += n;
    song.framesLeft -= n;
    done = (done + n) % music::kBlockFrames;
    if (done == 0) std::fill(std::begin(state->mix.frames), std::end(state->mix.frames), 0.0f);
  }
}

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--where") {
    const bool stopAtEnd = std::string(argv[argc - 1]) == "--stop-at-end";
    const uint64_t first = std::strtoull(argv[3], nullptr, 10);
    const bool range = argc - (stopAtEnd ? 1 : 0) > 4;
    return Where(argv[2], first, range ? std::strtoull(argv[4], nullptr, 10) : first, stopAtEnd);
  }
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: reference_songs OUTDIR [NAME.xm ...]\n       reference_songs --where MODULE FIRST [LAST] "
                 "[--stop-at-end]\n");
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
