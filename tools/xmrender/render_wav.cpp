#include "tools/xmrender/render_wav.h"

#include "music/core/source.h"

namespace xmrender {
namespace {

void Put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
  Put16(at, value & 0xFFFF);
  Put16(at + 2, value >> 16);
}

bool WriteHeader(std::FILE* out, uint32_t blocks) {
  uint8_t header[kWavHeaderBytes];
  WavHeader(header, blocks * kBlockBytes);
  return std::fwrite(header, 1, sizeof header, out) == sizeof header;
}

// The blocks the plan yields, without writing them.
uint32_t CountBlocks(SongRenderer& song, const Plan& plan) {
  uint32_t blocks = 0;
  while (blocks < plan.maxBlocks && song.Next() != nullptr) ++blocks;
  return blocks;
}

}  // namespace

SongRenderer::SongRenderer() : state_(std::make_unique<music::RenderState>()) {}

music::LoadError SongRenderer::Load(const uint8_t* bytes, uint32_t length, bool stopAtEnd) {
  heap_.Destroy();
  state_->song = music::SongState{};
  state_->blockIndex.store(0);
  state_->stopAtEnd = stopAtEnd;
  if (!heap_.Create()) return music::LoadError::OutOfMemory;
  music::MemorySource source(bytes, length);
  source.Open();
  music::LoadError error = music::LoadModule(state_->song, source, heap_);
  source.Close();
  return error;
}

const uint8_t* SongRenderer::Next() {
  uint32_t index = state_->blockIndex.load();
  if (music::RenderBlock(*state_) == music::BlockResult::Ended) return nullptr;
  // The ring holds 16-bit little-endian samples; so does a WAV file.
  return reinterpret_cast<const uint8_t*>(state_->ring) + index * kBlockBytes;
}

void WavHeader(uint8_t (&header)[kWavHeaderBytes], uint32_t dataBytes) {
  const uint8_t tags[][4] = {{'R', 'I', 'F', 'F'}, {'W', 'A', 'V', 'E'}, {'f', 'm', 't', ' '}, {'d', 'a', 't', 'a'}};
  const int tagAt[] = {0, 8, 12, 36};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) header[tagAt[i] + j] = tags[i][j];
  Put32(header + 4, 36 + dataBytes);
  Put32(header + 16, 16);      // fmt chunk size
  Put16(header + 20, 1);       // PCM
  Put16(header + 22, 2);       // channels
  Put32(header + 24, kRate);   // frames per second
  Put32(header + 28, kRate * 4);
  Put16(header + 32, 4);       // bytes per frame
  Put16(header + 34, 16);      // bits per sample
  Put32(header + 40, dataBytes);
}

WavResult WriteWav(const uint8_t* module, uint32_t length, const Plan& plan, std::FILE* out, bool canSeekBack,
                   ProgressFn progress) {
  WavResult result;
  SongRenderer song;
  result.load = song.Load(module, length, plan.stopAtEnd);
  if (result.load != music::LoadError::Ok) return result;

  const long start = canSeekBack ? std::ftell(out) : 0;
  uint32_t announced = plan.maxBlocks;
  if (plan.stopAtEnd && !canSeekBack) {
    announced = CountBlocks(song, plan);
    song.Load(module, length, plan.stopAtEnd);  // rendering is deterministic
  }
  if (!WriteHeader(out, announced)) return result;

  // From here on nothing is allocated: the state and the heap exist already.
  while (result.blocks < plan.maxBlocks) {
    const uint8_t* block = song.Next();
    if (block == nullptr) break;
    if (std::fwrite(block, 1, kBlockBytes, out) != kBlockBytes) return result;
    ++result.blocks;
    if (progress != nullptr && result.blocks % 256 == 0) progress(result.blocks, plan.maxBlocks);
  }
  if (result.blocks != announced) {
    if (std::fseek(out, start, SEEK_SET) != 0 || !WriteHeader(out, result.blocks)) return result;
    if (std::fseek(out, 0, SEEK_END) != 0) return result;
  }
  result.written = std::fflush(out) == 0;
  return result;
}

}  // namespace xmrender
