// Counts the voice-frames a module sounds in its first S seconds, for the peer
// benchmark's ns per sounding voice-frame: the song is driven tick by tick as
// RenderBlock drives it, and each stretch that is mixed counts its frames once
// for every slot that adds to it (a sample, and a gain or a ramp).
//
//   voice_frames SECONDS MODULE.xm   prints: channels voice-frames
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "music/core/heap.h"
#include "music/core/loader.h"
#include "music/core/mixer.h"
#include "music/core/render.h"
#include "music/core/song.h"

namespace {

bool Sounds(const music::VoiceSlot& v) {
  return v.sample != nullptr &&
         (v.gainLeft != 0 || v.gainRight != 0 || v.curLeft != 0 || v.curRight != 0 || v.rampLeft != 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: voice_frames SECONDS MODULE.xm\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(argv[2], "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  auto state = std::make_unique<music::RenderState>();
  music::ArenaHeap heap;
  if (!heap.Create() || music::LoadModule(state->song, bytes::ByteSpan(bytes), heap) != music::LoadError::Ok) {
    std::fprintf(stderr, "voice_frames: %s does not load\n", argv[2]);
    return 1;
  }
  music::SongState& song = state->song;
  const double seconds = std::atof(argv[1]);
  const auto blocks = static_cast<uint64_t>(seconds * music::kOutputRate / music::kBlockFrames + 0.999999);
  uint64_t voiceFrames = 0;
  for (uint64_t frames = 0; frames < blocks * music::kBlockFrames;) {
    if (song.framesLeft == 0 && music::StartTick(song, false) == music::TickStart::Ended) break;
    const uint32_t inBlock = music::kBlockFrames - frames % music::kBlockFrames;
    const uint32_t n = inBlock < song.framesLeft ? inBlock : song.framesLeft;
    for (int c = 0; c < song.numChannels; ++c)
      for (const music::VoiceSlot& v : song.voices[c].slot) voiceFrames += Sounds(v) ? n : 0;
    music::MixVoices(song, state->mix, static_cast<int>(frames % music::kBlockFrames), static_cast<int>(n));
    song.framesLeft -= n;
    frames += n;
  }
  std::printf("%d %llu\n", song.numChannels, static_cast<unsigned long long>(voiceFrames));
  return 0;
}
