// The music pre-flight of `make`: the song is loaded by the player's own
// loader and its length measured by the player's own sequencer, so the author
// learns what the program will do with it before shipping.
#pragma once

#include <string>
#include <vector>

#include "music/core/song_length.h"
#include "tools/common/module_input.h"
#include "tools/stubsmith/formats/bytes.h"

namespace stubsmith {

struct SongReport {
  std::string title;  // the header's 20 characters, trailing blanks and zeros cut
  int channels = 0;
  music::SongLength length;  // the song once, and where it goes on from there
  tools::CutShort cut;       // what the module's records declare past its end
};

// False with the loader's rule when the player would refuse the module, or
// with what the module's start says it is instead.
bool CheckSong(ByteSpan module, SongReport& report, std::string& error);
// The warnings of a song CheckSong took: no ID text, a cut; empty lines left out.
std::vector<std::string> SongWarnings(ByteSpan module, const SongReport& report);

// "12 channels, 60.5 s, loops to 0:00.0"
std::string SongLine(const SongReport& report);

}  // namespace stubsmith
