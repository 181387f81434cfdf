/*
 * Finds where a song stands after a block and words it for the progress line.
 */
#include "tools/xmrender/play.h"

#include <csignal>
#include <cstdio>

#include "music/core/song_length.h"

namespace xmrender {

PlayPosition PositionOf(const music::SongState& song, uint64_t frames) {
  PlayPosition at{frames, song.order, 0, song.row, 0};
  // The order is checked before it indexes the table; outside it, pattern 0 is shown. A pattern
  // beyond patternSlots counts as 0 rows.
  at.pattern = song.order >= 0 && song.order < 256 ? song.orders[song.order] : 0;
  at.rows = at.pattern < song.patternSlots ? song.patterns[at.pattern].rows : 0;
  return at;
}

std::string ProgressText(const PlayPosition& at, uint16_t songLength) {
  char text[128];
  std::snprintf(text, sizeof text, "%s  position %d/%u  pattern %u  row %d/%u", music::ClockText(at.frames, 3).c_str(),
                at.order, songLength, at.pattern, at.row, at.rows);
  return text;
}

}  // namespace xmrender
