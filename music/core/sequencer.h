// The sequencer: rows and ticks of the pattern cells, envelopes, fadeout,
// auto-vibrato, and the channel state carried into the voice slots.
//
// Positions the module cannot back with cells are played as empty rows: a
// missing pattern slot, a pattern with 0 rows, or a current row at or beyond
// the pattern's row count (reachable through D, E6 and a stale loopRow) reads
// as a row of all-zero cells, so ProcessRow and ProcessTick never index a cell
// that does not exist. The effects themselves set the pending row unchecked;
// RenderBlock additionally keeps the row it hands over inside the pattern.
//
// A channel whose instrument index lies beyond the module's instruments (every
// channel of a module without instruments) uses a silent instrument with no
// envelopes and no samples, so its notes start BlankSample.
#pragma once

#include "music/core/model.h"

namespace music {

// A row and a tick read the module and change only the play state.
void ProcessRow(Playing song);   // first tick of the current row
void ProcessTick(Playing song);  // every other tick
void SetTempo(PlayState& play, uint32_t bpm);

// The silent sample of notes that map to no sample.
extern const Sample BlankSample;

// The resets an instrument start and the delayed note start of ED share:
// envelope positions, auto-vibrato, key and done flags, and the vibrato and
// tremolo positions unless their control nibble keeps them.
void ResetNoteState(Channel& channel);

// The instrument and sample a channel plays this tick. sharedSample is the
// module's own record (E5 writes its finetune), null when the note maps to
// BlankSample.
struct ChannelLookup {
  const Instrument* instrument;
  const Sample* sample;
  const Sample* sharedSample;
};
ChannelLookup LookUp(const Module& module, const Channel& channel);

// The cell of channel ch in the current row; an all-zero cell where the
// module has none.
const Cell& CurrentCell(const Module& module, const PlayState& play, int ch);

}  // namespace music
