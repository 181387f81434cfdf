// Live play: the blocks of a render sent to the sound device instead of a
// file, with the song's position on one line while it plays.
#pragma once

#include <cstdint>
#include <string>

#include "tools/xmrender/options.h"
#include "tools/xmrender/render_wav.h"

namespace xmrender {

// Where the song is, for the progress line.
struct PlayPosition {
  uint64_t frames = 0;  // from the start, as heard
  int32_t order = 0;
  uint8_t pattern = 0;
  int32_t row = 0;
  uint16_t rows = 0;  // of that pattern
};

// Where a song is after its latest block, `frames` from its start.
PlayPosition PositionOf(const music::SongState& song, uint64_t frames);

// "0:12.345  position 3/17  pattern 5  row 12/64", without a line end.
std::string ProgressText(const PlayPosition& at, uint16_t songLength);

struct PlayResult {
  bool ok = false;  // false: `why` says what failed
  std::string why;
  bool noDevice = false;     // nothing to play through
  bool interrupted = false;  // Ctrl-C, or a request to end (SIGTERM)
  WavResult render;          // what was played, as a render would report it
};

// Where live play is another program's: the fully static xmrender cannot
// load the sound library, so it hands its whole command line to xmrender-play
// beside it, which runs in its place. Returns false, with why, when that
// fails; true where this program plays by itself, which then goes on.
bool HandOverPlay(char** argv, std::string& why);

// Plays the plan's frames of a loaded song from its start. `progress` shows
// the progress line on stderr.
PlayResult PlayLive(SongRenderer& song, const Plan& plan, bool progress);

// After PlayLive stopped on Ctrl-C or SIGTERM: ends the process as the signal would
// have, so that a shell running it stops too.
void EndAsInterrupted();

}  // namespace xmrender
