// Stand-ins for the sequencer while it is not built yet: tempo as the song
// header defines it, rows and ticks that change nothing.
#include "music/sequencer.h"

namespace music {
void ProcessRow(SongState&) {}
void ProcessTick(SongState&) {}
void SetTempo(SongState& song, uint32_t bpm) { song.framesPerTick = bpm == 0 ? 120000 : 120000 / bpm; }
const Sample BlankSample{};
}  // namespace music
