// The sequencer: rows and ticks of the pattern cells, envelopes, fadeout,
// auto-vibrato, and the channel state carried into the voice slots.
#pragma once

#include "music/model.h"

namespace music {

void ProcessRow(SongState& song);   // first tick of the current row
void ProcessTick(SongState& song);  // every other tick
void SetTempo(SongState& song, uint32_t bpm);
int32_t AmigaPeriod(int32_t note, int32_t finetune);
void UpdateVoice(SongState& song, Channel& channel, const Sample& sample, const Instrument& instrument);

// The silent sample of notes that map to no sample.
extern const Sample BlankSample;

}  // namespace music
