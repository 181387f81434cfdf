#include "tools/xmrender/play.h"

#include <csignal>
#include <cstdio>

#include "music/core/song_length.h"

namespace xmrender {

std::string ProgressText(const PlayPosition& at, uint16_t songLength) {
  char text[128];
  std::snprintf(text, sizeof text, "%s  position %d/%u  pattern %u  row %d/%u", music::ClockText(at.frames, 3).c_str(),
                at.order, songLength, at.pattern, at.row, at.rows);
  return text;
}

}  // namespace xmrender
