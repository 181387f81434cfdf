// Small songs for the player and xmrender tests, and a reference render made
// with RenderBlock alone, block after block, to compare the player against.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "music/core/heap.h"
#include "music/core/loader.h"
#include "music/core/render.h"
#include "music/core/source.h"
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
  music::ArenaHeap heap;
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

// A dense song for the benchmarks and the e2e runs: every channel sounds all
// the time, notes restart every few rows (ramps and slot handovers), and the
// channels cycle through envelopes, loops of both kinds, 8- and 16-bit data
// and the common pitch and volume effects.
inline std::vector<uint8_t> BusySong(uint16_t channels = 32) {
  xmfixture::XmModule m;
  m.channels = channels;
  m.tempo = 3;
  m.bpm = 140;
  m.songLength = 4;
  m.orders = {0, 1, 0, 1};
  m.patterns.assign(2, xmfixture::XmPattern{});
  const uint8_t effects[][2] = {{4, 0x46}, {0, 0x37}, {0xA, 0x02}, {3, 0x10}, {1, 0x02}, {7, 0x44}, {8, 0x30}, {0, 0}};
  for (int p = 0; p < 2; ++p) {
    for (int row = 0; row < 64; ++row) {
      for (int c = 0; c < channels; ++c) {
        xmfixture::XmCell& cell = m.patterns[p].At(row, c, channels);
        const int every = c % 4 + 1;
        if (row % every == 0) {
          cell.note = static_cast<uint8_t>(37 + (c * 5 + row + p * 7) % 36);
          cell.instrument = static_cast<uint8_t>(c % 4 + 1);
          cell.volume = static_cast<uint8_t>(0x10 + 24 + c % 32);
        } else if (row % 16 == 15 && c % 3 == 0) {
          cell.note = 97;  // key off: envelopes and fadeout take over
        }
        cell.effect = effects[(c + row / 8) % 8][0];
        cell.param = effects[(c + row / 8) % 8][1];
      }
    }
  }
  auto wave = [](int n, auto f) {
    std::vector<int16_t> v;
    for (int i = 0; i < n; ++i) v.push_back(static_cast<int16_t>(f(i)));
    return v;
  };
  xmfixture::XmSample sine;
  sine.frames = wave(256, [](int i) { return std::lround(24000 * std::sin(i * 6.2831853 / 256)); });
  sine.loopType = 1;
  sine.loopLength = 256;
  xmfixture::XmInstrument a = xmfixture::OneSampleInstrument(sine);
  a.volEnv.points = {{0, 64}, {8, 48}, {40, 24}, {80, 0}};
  a.volEnv.sustain = 1;
  a.volEnv.type = 3;
  a.fadeout = 800;

  xmfixture::XmSample saw;
  saw.is16 = true;
  saw.frames = wave(300, [](int i) { return -20000 + i * 133; });
  saw.loopType = 2;  // ping-pong
  saw.loopStart = 20;
  saw.loopLength = 280;
  xmfixture::XmInstrument b = xmfixture::OneSampleInstrument(saw);
  b.panEnv.points = {{0, 0}, {30, 64}, {60, 32}};
  b.panEnv.loopStart = 0;
  b.panEnv.loopEnd = 2;
  b.panEnv.type = 5;

  xmfixture::XmSample noise;
  uint32_t seed = 12345;
  noise.frames = wave(6000, [&](int) { seed = seed * 1103515245 + 12345; return static_cast<int16_t>((seed >> 16) & 0xFF00); });
  xmfixture::XmInstrument c = xmfixture::OneSampleInstrument(noise);

  xmfixture::XmSample square;
  square.is16 = true;
  square.frames = wave(128, [](int i) { return i < 64 ? 16000 : -16000; });
  square.loopType = 1;
  square.loopLength = 128;
  square.relativeNote = -12;
  xmfixture::XmInstrument d = xmfixture::OneSampleInstrument(square);
  d.vibType = 0;
  d.vibSweep = 20;
  d.vibDepth = 8;
  d.vibRate = 10;
  m.instruments = {a, b, c, d};
  return xmfixture::BuildXm(m);
}

}  // namespace playertest
