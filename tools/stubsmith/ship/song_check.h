// The music pre-flight of `make`: the song is loaded by the player's own
// loader and its length measured by the player's own sequencer, so the author
// learns what the program will do with it before shipping.
#pragma once

#include <string>
#include <vector>

#include "music/core/output_format.h"
#include "music/core/song_length.h"
#include "tools/common/module_input.h"
#include "tools/stubsmith/formats/bytes.h"

namespace stubsmith {

struct SongReport {
  std::string title;  // the header's 20 characters, trailing blanks and zeros cut
  int channels = 0;
  music::SongLength length;  // the song once, and where it goes on from there
  tools::ModuleWalk walk;    // its version, and what its records declare past its end
  // Rendered as the program plays it, the song once (at most kSilenceCheck):
  // not one sample other than zero.
  bool silent = false;
  uint64_t renderedFrames = 0;
};

// The longest stretch rendered to find out whether a song is silent.
inline constexpr uint64_t kSilenceCheck = uint64_t{10} * 60 * music::kOutputRate;

// False with the loader's rule when the player would refuse the module, or
// with what the module's start says it is instead.
bool CheckSong(ByteSpan module, SongReport& report, std::string& error);
// The warnings of a song CheckSong took: no ID text, an older layout, a
// claim beyond the format or a cut, silence throughout.
std::vector<std::string> SongWarnings(ByteSpan module, const SongReport& report);

// "XM 1.04, 12 channels, 60.5 s, loops to 0:00.0"
std::string SongLine(const SongReport& report);

}  // namespace stubsmith
