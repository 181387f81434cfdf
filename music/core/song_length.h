// How long a song plays before it repeats, found by playing its rows through
// the player's own driver and sequencer without mixing them.
//
// What decides where a song goes next and how long its rows last is, as a
// row's first tick leaves it: the position (order and row), the next position
// the row chose, the speed, a pattern delay's extra ticks, the frames per tick
// and each channel's pattern-loop counter and row. When a row leaves that
// state as an earlier row did, everything from there on follows as it did
// then: the song has reached its loop. The rest of what a tick changes
// (notes, volumes, the global volume) never steers the song and is not part of
// that state. Memory grows with the rows played, at most the cap below.
#pragma once

#include <cstdint>
#include <string>

#include "music/core/model.h"

namespace music {

enum class SongEnd {
  Loops,          // reaches a row in a state it has played before
  EndsOrderList,  // plays the last row of the order list, and the restart
                  // position then comes in a state not played before
  TooLong,        // neither within the cap on rows
};

struct SongLength {
  SongEnd end = SongEnd::TooLong;
  // The song once: the frames RenderBlock produces before the repeat, or up
  // to the end of the order list; with TooLong, those of the rows played.
  uint64_t frames = 0;
  // Where the song goes on from there: with Loops, the frame at which the
  // repeated state was first reached; with EndsOrderList, the first frame of
  // the restart position's row, or `frames` when it was never played.
  uint64_t loopFrames = 0;
  uint32_t rows = 0;  // rows played
};

// Rows a song may play before it is given up as one that never ends or
// repeats: four times the rows of the longest order list without loops.
inline constexpr uint32_t kSongMaxRows = 1u << 18;

// Plays `song` from where it stands (a freshly loaded module starts at its
// beginning). The play state is used up, and with it the samples' finetunes
// (effect E5 writes them): the channels and voices are left as played, so a
// render wants a module loaded anew.
SongLength MeasureSong(Playing song, uint32_t maxRows = kSongMaxRows);

// A time in output frames as minutes and seconds with 1 to 3 decimals,
// rounded to the nearest: "1:26.235", "0:00.0", "62:05.00".
std::string ClockText(uint64_t frames, int decimals);

}  // namespace music
