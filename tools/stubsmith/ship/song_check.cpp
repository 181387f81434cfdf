#include "tools/stubsmith/ship/song_check.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>

#include "music/core/heap.h"
#include "music/core/loader.h"
#include "music/core/module_format.h"
#include "music/core/render.h"
#include "music/core/song.h"

namespace stubsmith {

namespace {

// The module loaded anew (measuring used the first load up) and rendered
// block by block up to `frames`, or its first sound.
bool RendersSilent(ByteSpan module, uint64_t frames, uint64_t& rendered) {
  auto state = std::make_unique<music::RenderState>();
  music::ArenaHeap heap;
  rendered = 0;
  if (!heap.Create()) return false;
  if (music::LoadModule(state->song, module, heap) != music::LoadError::Ok) return false;
  int16_t block[size_t{music::kBlockFrames} * 2];
  while (rendered < frames) {
    if (music::RenderBlock(*state, block) == music::BlockResult::Ended) break;
    if (std::any_of(std::begin(block), std::end(block), [](int16_t v) { return v != 0; })) return false;
    rendered += music::kBlockFrames;
  }
  rendered = std::min(rendered, frames);
  return true;
}

}  // namespace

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
  report.walk = tools::WalkModule(module);
  if (result != music::LoadError::Ok) {
    error = std::string("the player refuses the song: ") + music::LoadErrorText(result);
    // What the author can do about it, where the records tell.
    const std::string hint = result == music::LoadError::TooManySamples ? tools::CrowdedInstrumentText(report.walk)
                                                                        : tools::ModuleLayoutText(report.walk);
    if (!hint.empty() && (result == music::LoadError::TooManySamples || tools::IsOlderLayout(report.walk.version)))
      error += "; " + hint;
    return false;
  }
  report.title = music::FormatOf(module).Names(module).title;
  report.channels = state->song.numChannels;
  report.length = music::MeasureSong(state->song);
  report.silent = RendersSilent(module, std::min(report.length.frames, kSilenceCheck), report.renderedFrames);
  return true;
}

std::vector<std::string> SongWarnings(ByteSpan module, const SongReport& report) {
  std::vector<std::string> warnings;
  for (std::string line : {tools::InputKindText(tools::KindOfInput(module)), tools::ModuleLayoutText(report.walk)})
    if (!line.empty()) warnings.push_back(std::move(line));
  if (report.silent)
    warnings.push_back("rendered as the program plays it, " +
                       std::string(report.renderedFrames < report.length.frames ? "the first " : "the song once, ") +
                       music::ClockText(report.renderedFrames, 1) +
                       ", is silent throughout: the program plays no music with this module");
  return warnings;
}

std::string SongLine(const SongReport& report) {
  const music::SongLength& length = report.length;
  const std::string version = "XM " + tools::XmVersionText(report.walk.version) + ", ";
  char text[192];
  if (length.end == music::SongEnd::TooLong) {
    std::snprintf(text, sizeof text, "%s%d channels, does not end or repeat within %u rows", version.c_str(),
                  report.channels, length.rows);
  } else if (length.loopFrames == length.frames) {  // the restart position was never played
    std::snprintf(text, sizeof text, "%s%d channels, %.1f s, then plays on from its restart position", version.c_str(),
                  report.channels, length.frames / double{music::kOutputRate});
  } else {
    std::snprintf(text, sizeof text, "%s%d channels, %.1f s, loops to %s", version.c_str(), report.channels,
                  length.frames / double{music::kOutputRate}, music::ClockText(length.loopFrames, 1).c_str());
  }
  return text;
}

}  // namespace stubsmith
