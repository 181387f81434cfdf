// The music pre-flight of `make`: the song is loaded by the player's own
// loader and played through to its end, so the author learns what the
// program will do with it before shipping.
#pragma once

#include <string>

#include "tools/stubsmith/bytes.h"

namespace stubsmith {

struct SongReport {
  int channels = 0;
  double seconds = 0;     // as played until the song ends or loops back
  bool endless = false;   // still playing after the cap below
  uint64_t missingBytes = 0;  // asked for by the loader past the module's end
};

inline constexpr double kSongCapSeconds = 3600;

// False with the loader's rule when the player would refuse the module.
bool CheckSong(ByteSpan module, SongReport& report, std::string& error);

}  // namespace stubsmith
