// Small songs for the player and xmrender tests, and a reference render made
// with RenderBlock alone, block after block, to compare the player against.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "music/heap.h"
#include "music/loader.h"
#include "music/render.h"
#include "music/source.h"
#include "tests/fixtures/xm/xm_writer.h"

namespace playertest {

constexpr uint32_t kBlockSamples = 2048;  // 16-bit values in one block

// `rows` rows of one tick each (speed 1, BPM 125: 960 frames a row), in
// `orders` orders of pattern 0; a note on channel 0 at row 0 and a second one
// halfway, so the sound changes while it plays.
inline std::vector<uint8_t> TestSong(uint16_t rows, uint16_t orders = 1, uint16_t restart = 0) {
  xmfixture::XmModule m;
  m.channels = 2;
  m.tempo = 1;
  m.bpm = 125;
  m.songLength = orders;
  m.restart = restart;
  m.orders.assign(orders, 0);
  m.patterns[0].rows = rows;
  m.patterns[0].At(0, 0, 2) = {49, 1, 0, 0, 0};
  m.patterns[0].At(rows / 2, 1, 2) = {61, 1, 0x30, 0, 0};
  xmfixture::XmSample s;
  for (int i = 0; i < 100; ++i) s.frames.push_back(static_cast<int16_t>(std::lround(20000 * std::sin(i * 0.0628318))));
  s.loopType = 1;
  s.loopLength = 100;
  m.instruments.push_back(xmfixture::OneSampleInstrument(s));
  return xmfixture::BuildXm(m);
}

// The blocks RenderBlock converts for `bytes`, up to `maxBlocks` or the end.
inline std::vector<int16_t> ReferenceBlocks(const std::vector<uint8_t>& bytes, bool stopAtEnd, uint32_t maxBlocks) {
  auto state = std::make_unique<music::RenderState>();
  music::PlayerHeap heap;
  std::vector<int16_t> out;
  if (!heap.Create()) return out;
  state->stopAtEnd = stopAtEnd;
  music::MemorySource source(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (music::LoadModule(state->song, source, heap) != music::LoadError::Ok) return out;
  for (uint32_t n = 0; n < maxBlocks; ++n) {
    uint32_t index = state->blockIndex.load();
    if (music::RenderBlock(*state) == music::BlockResult::Ended) break;
    const int16_t* block = state->ring + index * kBlockSamples;
    out.insert(out.end(), block, block + kBlockSamples);
  }
  return out;
}

}  // namespace playertest
