// The music pre-flight of `make`: the song is loaded by the player's own
// loader and its length measured by the player's own sequencer, so the author
// learns what the program will do with it before shipping.
#pragma once

#include <string>

#include "music/core/song_length.h"
#include "tools/stubsmith/bytes.h"

namespace stubsmith {

struct SongReport {
  std::string title;  // the header's 20 characters, trailing blanks and zeros cut
  int channels = 0;
  music::SongLength length;   // the song once, and where it goes on from there
  uint64_t missingBytes = 0;  // asked for by the loader past the module's end
};

// False with the loader's rule when the player would refuse the module.
bool CheckSong(ByteSpan module, SongReport& report, std::string& error);

// "12 channels, 60.5 s, loops to 0:00.0"
std::string SongLine(const SongReport& report);

}  // namespace stubsmith
