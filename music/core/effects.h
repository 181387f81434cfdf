// The volume-column and effect-column commands: a first-tick and a per-tick
// action each (volume_column.cpp, effects.cpp, extended_effects.cpp); the
// steps they share are column_steps.h's. Every memory is a named Channel field.
#pragma once

#include "music/core/model.h"

namespace music {

// Adds to a period or panning that nothing limits: a slide left running for
// hours wraps around in 32 bits (as the machine does) instead of overflowing.
inline void SlideBy(int32_t& value, int32_t delta) {
  value = static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

// What one channel's effect sees on this tick.
// Of the module an effect changes only a sample's finetune (E5).
struct EffectContext {
  const Module& module;
  PlayState& play;
  Channel& channel;
  const Cell& cell;
  const Instrument& instrument;
  const Sample& sample;
  const Sample* sharedSample;  // the module's record behind sample; null for BlankSample
};

// What an effect does on its first tick and on the ticks after it; null for
// nothing.
struct EffectSlots {
  using Action = void (*)(EffectContext&);
  Action firstTick;
  Action otherTicks;
};

// Volume column, first tick (also the delayed note start of ED) and per tick.
void ApplyVolumeColumn(Channel& channel, uint8_t volume);
void VolumeColumnTick(Channel& channel, uint8_t volume);

// Effect column: ProcessRow runs effects 1..0x21, ProcessTick 0..0x1D; the
// others are ignored.
void EffectFirstTick(EffectContext& context);
void EffectTick(EffectContext& context);

// Effect E, dispatched by its sub-command x (extended_effects.cpp).
void ExtendedFirstTick(EffectContext& context);
void ExtendedTick(EffectContext& context);

}  // namespace music
