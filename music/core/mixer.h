#pragma once

#include "music/core/model.h"

namespace music {

// Adds n frames of every sounding VoiceSlot into mix frames p .. p + n - 1.
void MixVoices(SongState& song, MixBuffer& mix, int p, int n);

}  // namespace music
