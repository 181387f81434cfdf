// What xmrender tells: the module's names, header values and measured length
// (--info), and the one-line summary of a render.
#pragma once

#include <string>

#include "music/core/loader.h"
#include "music/core/song_length.h"
#include "tools/xmrender/options.h"
#include "tools/xmrender/render_wav.h"

namespace xmrender {

// The lines of --info, each ending in "\n".
std::string InfoText(const music::ModuleNames& names, uint16_t version, const music::SongState& song,
                     const music::SongLength& length);

// "1:26.236 rendered, peak -0.4 dBFS: the song once, up to where it loops back
// to 0:00.000", without a line end; ", 812 samples clipped" after the peak
// when the conversion clipped any. `done` is "rendered" or "played".
std::string Summary(const Plan& plan, const music::SongLength& length, const WavResult& result,
                    const char* done = "rendered");

}  // namespace xmrender
