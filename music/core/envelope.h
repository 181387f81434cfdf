// An instrument's volume and panning envelopes, walked tick by tick for a
// channel.
#pragma once

#include <cstdint>

#include "music/core/model.h"

namespace music {

enum class Envelope { Volume, Panning };

// One tick of an instrument envelope. Point counts above the 12 stored points
// are limited to 12, and a loop whose start point lies at or beyond the point
// count is not taken; x positions that do not increase give slope 0 (equal x)
// or a negative slope, with all arithmetic wrapping in 32 bits.
void StepEnvelope(Channel& channel, const Instrument& instrument, Envelope which);

// Effect L: moves the volume envelope to tick t.
void SetEnvelopePosition(Channel& channel, const Instrument& instrument, uint32_t t);

}  // namespace music
