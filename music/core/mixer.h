// MixVoices: the sounding voice slots resampled and added into a block's mix,
// and the per-sample data the mixer prepares for itself before a song plays.
#pragma once

#include "music/core/heap.h"
#include "music/core/model.h"

namespace music {

// Adds n frames of every sounding VoiceSlot into mix frames p .. p + n - 1.
void MixVoices(SongState& song, MixBuffer& mix, int p, int n);

// Whether the mixer reads Sample::pairs: natively where the processor has
// AVX2.
bool MixUsesPairs();
// Where the mixer reads them, lays out every sample's pairs from the heap.
// A sample whose pairs find no room mixes without them, to the same bits.
void PrepareSamples(Module& module, ModuleHeap& heap);
// The pairs of frames first .. last of data (each with the frame after it)
// into pairs[0 .. last - first].
void FillMixPairs(const int16_t* data, int32_t first, int32_t last, uint64_t* pairs);

}  // namespace music
