#pragma once

#include "music/core/model.h"

namespace music {

// Adds n frames of every sounding VoiceSlot into mix frames p .. p + n - 1.
void MixVoices(SongState& song, MixBuffer& mix, int p, int n);

// Whether the mixer reads Sample::pairs: natively where the processor has
// AVX2. The loader then lays them out with FillMixPairs.
bool MixUsesPairs();
// The pairs of frames first .. last of data (each with the frame after it)
// into pairs[0 .. last - first].
void FillMixPairs(const int16_t* data, int32_t first, int32_t last, uint64_t* pairs);

}  // namespace music
