// The steps that the volume column and the effect column share, one per tick
// of the command that runs them.
#pragma once

#include <cstdint>

#include "music/core/model.h"

namespace music {

void StepVibrato(Channel& channel);
void StepTremolo(Channel& channel);
void StepTonePorta(Channel& channel);
void StepTremor(Channel& channel);
// The volume slide of effects 5, 6 and A, with the nibbles of volSlideMem.
void VolumeSlide(Channel& channel);

// Vibrato and tremolo waveform (bits 0-1 of a control nibble) at position
// 0..63, in -127..127. The ramp's second half continues the falling ramp from
// the top, min(127, 256 - 4p), so the wave is one continuous saw.
int32_t WaveformValue(uint8_t control, uint32_t position);

}  // namespace music
