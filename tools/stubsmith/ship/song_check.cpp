#include "tools/stubsmith/ship/song_check.h"

#include <cstdio>
#include <memory>

#include "music/core/heap.h"
#include "music/core/loader.h"
#include "music/core/module_format.h"
#include "music/core/render.h"
#include "music/core/song.h"

namespace stubsmith {

bool CheckSong(ByteSpan module, SongReport& report, std::string& error) {
  if (module.size() > UINT32_MAX) {
    error = "the song is larger than 4 GiB";
    return false;
  }
  const tools::InputKind kind = tools::KindOfInput(module);
  if (kind.kind == tools::InputKind::Other) {
    error = tools::InputKindText(kind);
    return false;
  }
  auto state = std::make_unique<music::RenderState>();
  music::ArenaHeap heap;
  if (!heap.Create()) {
    error = "the player's heap could not be made";
    return false;
  }
  music::CutReport cut;
  music::LoadError result = music::LoadModule(state->song, module, heap, &cut);
  if (result != music::LoadError::Ok) {
    error = std::string("the player refuses the song: ") + music::LoadErrorText(result);
    return false;
  }
  report.title = music::FormatOf(module).Names(module).title;
  report.channels = state->song.numChannels;
  report.cut = tools::CutShortOf(cut);
  report.length = music::MeasureSong(state->song);
  return true;
}

std::vector<std::string> SongWarnings(ByteSpan module, const SongReport& report) {
  std::vector<std::string> warnings;
  for (std::string line : {tools::InputKindText(tools::KindOfInput(module)), tools::CutShortText(report.cut)})
    if (!line.empty()) warnings.push_back(std::move(line));
  return warnings;
}

std::string SongLine(const SongReport& report) {
  const music::SongLength& length = report.length;
  char text[160];
  if (length.end == music::SongEnd::TooLong) {
    std::snprintf(text, sizeof text, "%d channels, does not end or repeat within %u rows", report.channels,
                  length.rows);
  } else if (length.loopFrames == length.frames) {  // the restart position was never played
    std::snprintf(text, sizeof text, "%d channels, %.1f s, then plays on from its restart position", report.channels,
                  length.frames / double{music::kOutputRate});
  } else {
    std::snprintf(text, sizeof text, "%d channels, %.1f s, loops to %s", report.channels,
                  length.frames / double{music::kOutputRate}, music::ClockText(length.loopFrames, 1).c_str());
  }
  return text;
}

}  // namespace stubsmith
