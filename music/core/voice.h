// What the sequencer makes of a channel for the mixer: the note's period and
// frequency, the slot's step, the instrument's auto-vibrato, and the voice
// slot a row or tick leaves ready to mix (UpdateVoice).
#pragma once

#include <cstdint>

#include "music/core/model.h"

namespace music {

int32_t AmigaPeriod(int32_t note, int32_t finetune);

// The period of a real note (realNote as a signed value, -1 allowed) with a
// finetune, in the song's frequency table.
int32_t NotePeriod(const Module& module, int32_t realNote, int32_t finetune);

// A computed frequency below 100 Hz or above 768000 Hz plays at 100 Hz.
uint32_t LimitFrequency(double frequency);

// The slot's 32.32 step for a frequency in Hz (100..768000).
void SetStep(VoiceSlot& slot, uint32_t frequency);

// Value of the instrument's auto-vibrato waveform (type 0..255) at position
// 0..255, in -64..64.
int32_t AutoVibratoValue(uint8_t type, uint32_t position);

// Carries the channel's period, volume and panning into its voice slot,
// starting the note first where the row asked for one.
void UpdateVoice(Playing song, Channel& channel, const Sample& sample, const Instrument& instrument);

}  // namespace music
