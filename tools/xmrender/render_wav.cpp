#include "tools/xmrender/render_wav.h"

#include <algorithm>

#include "common/byte_writer.h"
#include "music/core/vector_paths.h"
#ifdef MUSIC_SSE2
#include <emmintrin.h>
#endif

namespace xmrender {
namespace {

bool WriteHeader(std::FILE* out, uint64_t frames) {
  uint8_t header[kWavHeaderBytes];
  WavHeader(header, static_cast<uint32_t>(frames * music::kFrameBytes));
  return std::fwrite(header, 1, sizeof header, out) == sizeof header;
}

// The frames the plan yields, without writing them.
uint64_t CountFrames(SongRenderer& song, const Plan& plan) {
  uint64_t frames = 0;
  while (frames < plan.frames && song.Next() != nullptr) frames += kBlockFrames;
  return frames < plan.frames ? frames : plan.frames;
}

uint32_t Magnitude(int32_t value) { return static_cast<uint32_t>(value < 0 ? -value : value); }

}  // namespace

// The highest and lowest value eight at a time, four such groups per round
// while they last so that the loop's own work counts little, then the values
// that do not fill eight.
// Without SSE2 the last loop does it all.
uint32_t SamplePeak(const uint8_t* block, uint32_t frames, uint32_t peak) {
  const uint32_t values = frames * 2;
  uint32_t i = 0;
#ifdef MUSIC_SSE2
  __m128i high = _mm_setzero_si128();
  __m128i low = _mm_setzero_si128();
  const auto take = [&](uint32_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 2 * at));
    high = _mm_max_epi16(high, v);
    low = _mm_min_epi16(low, v);
  };
  for (; i + 32 <= values; i += 32) {
    take(i);
    take(i + 8);
    take(i + 16);
    take(i + 24);
  }
  for (; i + 8 <= values; i += 8) take(i);
  int16_t highs[8], lows[8];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(highs), high);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lows), low);
  for (int k = 0; k < 8; ++k) peak = std::max({peak, Magnitude(highs[k]), Magnitude(lows[k])});
#endif
  for (; i < values; ++i) peak = std::max(peak, Magnitude(static_cast<int16_t>(block[2 * i] | block[2 * i + 1] << 8)));
  return peak;
}

// Eight values at a time: each lane at a limit adds -1 to its counter, which
// is emptied before it could overflow.
uint64_t ClippedSamples(const uint8_t* block, uint32_t frames) {
  const uint32_t values = frames * 2;
  uint64_t clipped = 0;
  uint32_t i = 0;
#ifdef MUSIC_SSE2
  const __m128i high = _mm_set1_epi16(32767);
  const __m128i low = _mm_set1_epi16(-32768);
  while (i + 8 <= values) {
    __m128i lanes = _mm_setzero_si128();
    for (uint32_t round = 0; round < 32767 && i + 8 <= values; ++round, i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 2 * i));
      lanes = _mm_add_epi16(lanes, _mm_or_si128(_mm_cmpeq_epi16(v, high), _mm_cmpeq_epi16(v, low)));
    }
    int16_t counts[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counts), lanes);
    for (int16_t c : counts) clipped += static_cast<uint64_t>(-static_cast<int32_t>(c));
  }
#endif
  for (; i < values; ++i) {
    const auto value = static_cast<int16_t>(block[2 * i] | block[2 * i + 1] << 8);
    clipped += value == 32767 || value == -32768;
  }
  return clipped;
}

// Only a block that reaches a limit can hold clipped samples: the others,
// nearly all in most songs, cost no second pass.
void TakeLevels(const uint8_t* block, uint32_t frames, WavResult& result) {
  const uint32_t peak = SamplePeak(block, frames, 0);
  if (peak > result.peak) result.peak = peak;
  if (peak >= 32767) result.clipped += ClippedSamples(block, frames);
}

SongRenderer::SongRenderer() : state_(std::make_unique<State>()) {}

music::LoadError SongRenderer::Load(const uint8_t* bytes, uint32_t length, bool stopAtEnd) {
  bytes_ = bytes;
  length_ = length;
  fresh_ = false;
  heap_.Destroy();
  state_->render.song = music::SongState{};
  state_->next = 0;
  state_->render.stopAtEnd = stopAtEnd;
  if (!heap_.Create()) return music::LoadError::OutOfMemory;
  music::LoadError error = music::LoadModule(state_->render.song, bytes::ByteSpan(bytes, length), heap_, &cut_);
  fresh_ = error == music::LoadError::Ok;
  return error;
}

// Loading is deterministic: the same bytes load into the same song.
music::LoadError SongRenderer::Rewind(bool stopAtEnd) {
  if (!fresh_) return Load(bytes_, length_, stopAtEnd);
  state_->render.stopAtEnd = stopAtEnd;
  return music::LoadError::Ok;
}

music::SongLength SongRenderer::Measure() {
  fresh_ = false;
  return music::MeasureSong(state_->render.song);
}

const uint8_t* SongRenderer::Next() {
  fresh_ = false;
  const uint32_t index = state_->next;
  int16_t* block = state_->ring + static_cast<size_t>(index) * music::kBlockFrames * 2;
  if (music::RenderBlock(state_->render, block) == music::BlockResult::Ended) return nullptr;
  state_->next = (index + 1) % music::kRingBlocks;
  // The ring holds 16-bit little-endian samples; so does a WAV file.
  return reinterpret_cast<const uint8_t*>(block);
}

void WavHeader(uint8_t (&header)[kWavHeaderBytes], uint32_t dataBytes) {
  const uint8_t tags[][4] = {{'R', 'I', 'F', 'F'}, {'W', 'A', 'V', 'E'}, {'f', 'm', 't', ' '}, {'d', 'a', 't', 'a'}};
  const int tagAt[] = {0, 8, 12, 36};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) header[tagAt[i] + j] = tags[i][j];
  bytes::StoreU32le(header + 4, 36 + dataBytes);
  bytes::StoreU32le(header + 16, 16);  // fmt chunk size
  bytes::StoreU16le(header + 20, 1);   // PCM
  bytes::StoreU16le(header + 22, music::kOutputChannels);
  bytes::StoreU32le(header + 24, kRate);                       // frames per second
  bytes::StoreU32le(header + 28, kRate * music::kFrameBytes);  // bytes per second
  bytes::StoreU16le(header + 32, music::kFrameBytes);
  bytes::StoreU16le(header + 34, 16);  // bits per sample
  bytes::StoreU32le(header + 40, dataBytes);
}

WavResult WriteWav(const uint8_t* module, uint32_t length, const Plan& plan, std::FILE* out, bool canSeekBack,
                   ProgressFn progress) {
  SongRenderer song;
  song.Load(module, length, plan.StopAtEnd());
  return WriteWav(song, plan, out, canSeekBack, progress);
}

WavResult WriteWav(SongRenderer& song, const Plan& plan, std::FILE* out, bool canSeekBack, ProgressFn progress) {
  WavResult result;
  result.load = song.Rewind(plan.StopAtEnd());
  if (result.load != music::LoadError::Ok) return result;
  const long start = canSeekBack ? std::ftell(out) : 0;
  uint64_t announced = plan.frames;
  if (plan.StopAtEnd() && !canSeekBack) {
    announced = CountFrames(song, plan);
    result.load = song.Rewind(true);  // rendering is deterministic
    if (result.load != music::LoadError::Ok) return result;
  }
  if (!WriteHeader(out, announced)) return result;

  // From here on nothing is allocated: the state and the heap exist already.
  // The frames go out in runs of up to the whole ring (64 KiB), each written
  // before the ring wraps and its first block is rendered over; only the last
  // block can be cut short, so a run is always contiguous.
  uint32_t blocks = 0;
  uint64_t rendered = 0;
  const uint8_t* run = nullptr;
  uint32_t runFrames = 0;
  while (rendered < plan.frames) {
    const uint8_t* block = song.Next();
    if (block == nullptr) {
      result.ended = true;
      break;
    }
    const uint64_t left = plan.frames - rendered;
    const uint32_t frames = left < kBlockFrames ? static_cast<uint32_t>(left) : kBlockFrames;
    TakeLevels(block, frames, result);
    if (run == nullptr) run = block;
    runFrames += frames;
    rendered += frames;
    if (block + kBlockBytes == song.RingEnd() || rendered == plan.frames) {
      if (std::fwrite(run, 4, runFrames, out) != runFrames) return result;
      result.frames += runFrames;
      run = nullptr;
      runFrames = 0;
    }
    if (progress != nullptr && ++blocks % 256 == 0) progress(rendered, plan.frames);
  }
  if (runFrames != 0) {
    if (std::fwrite(run, 4, runFrames, out) != runFrames) return result;
    result.frames += runFrames;
  }
  if (result.frames != announced) {
    if (std::fseek(out, start, SEEK_SET) != 0 || !WriteHeader(out, result.frames)) return result;
    if (std::fseek(out, 0, SEEK_END) != 0) return result;
  }
  result.written = std::fflush(out) == 0;
  return result;
}

}  // namespace xmrender
