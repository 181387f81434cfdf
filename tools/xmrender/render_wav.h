// The renderer behind xmrender: a song loaded as MusicStart loads it (memory
// source, the player's heap) and its blocks as RenderBlock converts them,
// written as a RIFF WAV file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>

#include "music/core/heap.h"
#include "music/core/loader.h"
#include "music/core/render.h"
#include "music/core/song.h"
#include "music/core/song_length.h"
#include "tools/xmrender/options.h"

namespace xmrender {

constexpr uint32_t kWavHeaderBytes = 44;

class SongRenderer {
 public:
  SongRenderer();
  // The bytes stay the caller's and must outlive the renderer (Rewind loads
  // them again).
  music::LoadError Load(const uint8_t* bytes, uint32_t length, bool stopAtEnd);
  // Back to the start of the song last loaded: a song nothing has been taken
  // from yet only changes its stop rule, any other is loaded again.
  music::LoadError Rewind(bool stopAtEnd);
  // The block RenderBlock just converted, kBlockBytes long; null once the song
  // has ended (stop-at-end), when nothing was converted.
  const uint8_t* Next();
  const music::SongState& Song() const { return state_->render.song; }
  // What the bytes last loaded lack (the loader's walk).
  const music::CutReport& Cut() const { return cut_; }
  // MeasureSong over the loaded song, which it uses up: Rewind to render.
  music::SongLength Measure();
  // Just past the ring that Next's blocks lie in, one after the other,
  // kRingBytes long, so that a writer hands over runs of them at once.
  const uint8_t* RingEnd() const { return reinterpret_cast<const uint8_t*>(std::end(state_->ring)); }

 private:
  struct State {
    music::RenderState render;
    int16_t ring[music::kRingBlocks * music::kBlockFrames * 2];
    uint32_t next = 0;  // the ring block Next fills
  };
  std::unique_ptr<State> state_;  // 72 KiB: too big for a stack
  music::ArenaHeap heap_;
  const uint8_t* bytes_ = nullptr;
  uint32_t length_ = 0;
  music::CutReport cut_;
  bool fresh_ = false;  // loaded, and neither measured nor rendered since
};

// PCM, 2 channels, 48000 Hz, 16 bits, followed by dataBytes of data.
void WavHeader(uint8_t (&header)[kWavHeaderBytes], uint32_t dataBytes);

// The larger of peak and the largest magnitude among the frames' samples
// (16-bit little-endian, as on every target), 0..32768.
uint32_t SamplePeak(const uint8_t* frames, uint32_t count, uint32_t peak);

// How many of the frames' samples sit at a 16-bit limit, 32767 or -32768:
// those the conversion clipped, and the rare one whose value rounded to the
// limit exactly.
uint64_t ClippedSamples(const uint8_t* frames, uint32_t count);

using ProgressFn = void (*)(uint64_t framesDone, uint64_t maxFrames);

struct WavResult {
  music::LoadError load = music::LoadError::Ok;
  bool written = false;  // false: the module was rejected or the output failed
  uint64_t frames = 0;
  bool ended = false;    // stop-at-end: the song ended before the plan's frames
  uint32_t peak = 0;     // the largest magnitude of a sample written, 0..32768
  uint64_t clipped = 0;  // ClippedSamples of everything written
};

// Adds the frames' peak and clipped samples to the result's.
void TakeLevels(const uint8_t* frames, uint32_t count, WavResult& result);

// Writes the plan's frames of a loaded song, from its start, to `out` behind
// a header that gives their exact size. When the size is not known in advance
// and `out` cannot seek back (stdout may be a pipe), a first pass counts the
// frames.
WavResult WriteWav(SongRenderer& song, const Plan& plan, std::FILE* out, bool canSeekBack,
                   ProgressFn progress = nullptr);
// The same after loading `module`.
WavResult WriteWav(const uint8_t* module, uint32_t length, const Plan& plan, std::FILE* out, bool canSeekBack,
                   ProgressFn progress = nullptr);

}  // namespace xmrender
