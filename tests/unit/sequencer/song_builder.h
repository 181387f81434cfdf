// A song made directly in memory for the sequencer tests: patterns of cells,
// instruments and samples, laid out as the loader lays them out, plus a tiny
// tick driver that stands in for RenderBlock's position handling.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "music/core/model.h"
#include "music/core/render.h"
#include "music/core/sequencer.h"

namespace music::test {

class SongBuilder {
 public:
  SongBuilder(int channels, int patterns = 1, int rows = 64, int instruments = 1)
      : cells_(patterns), patterns_(patterns), instruments_(instruments), voices_(channels), channels_(channels) {
    for (int p = 0; p < patterns; ++p) {
      cells_[p].assign(static_cast<size_t>(rows) * channels, Cell{});
      patterns_[p] = Pattern{static_cast<uint16_t>(rows), static_cast<uint16_t>(rows), cells_[p].data()};
    }
    for (int ch = 0; ch < channels; ++ch) {
      voices_[ch].slot[0].stepWhole = 1;
      channels_[ch].slot = &voices_[ch].slot[0];
    }
    song_.patterns = patterns_.data();
    song_.instruments = instruments_.empty() ? nullptr : instruments_.data();
    song_.instrumentCount = static_cast<uint8_t>(instruments);
    song_.numChannels = channels;
    song_.voices = voices_.data();
    song_.channels = channels_.data();
    song_.patternSlots = static_cast<uint16_t>(patterns);
    song_.songLength = 1;
    song_.linearFrequencies = true;
    song_.defaultTempo = 6;
    song_.defaultBpm = 125;
    song_.speed = 6;
    song_.globalVolume = 64;
    SetTempo(song_, 125);
  }

  SongState& song() { return song_; }
  Channel& channel(int ch) { return channels_[ch]; }
  Voice& voice(int ch) { return voices_[ch]; }
  Instrument& instrument(int i) { return instruments_[i]; }
  Pattern& pattern(int p) { return patterns_[p]; }

  Cell& At(int pattern, int row, int ch) { return cells_[pattern][static_cast<size_t>(row) * song_.numChannels + ch]; }

  // Puts a whole cell; effect and param default to none.
  void Put(int pattern, int row, int ch, uint8_t note, uint8_t instrument, uint8_t volume = 0, uint8_t effect = 0,
           uint8_t param = 0) {
    At(pattern, row, ch) = Cell{note, instrument, volume, effect, param};
  }

  // Adds a sample to instrument i and maps every note to it. Its frames are a
  // ramp, with readable zero frames in front and guard frames behind.
  Sample& AddSample(int i, uint32_t length, uint8_t volume = 64, uint8_t panning = 128) {
    auto store = std::make_unique<SampleStore>();
    store->frames.assign(length + 8, 0);
    for (uint32_t f = 0; f < length; ++f) store->frames[4 + f] = static_cast<int16_t>(f * 16);
    Sample& s = store->header;
    s.length = length;
    s.loopLength = length;
    s.volume = volume;
    s.panning = panning;
    s.data = store->frames.data() + 4;
    Instrument& ins = instruments_[i];
    int slot = 0;
    while (slot < 16 && ins.samples[slot] != nullptr) ++slot;
    ins.samples[slot] = &s;
    for (uint8_t& m : ins.sampleMap) m = static_cast<uint8_t>(slot);
    samples_.push_back(std::move(store));
    return s;
  }

 private:
  struct SampleStore {
    Sample header{};
    std::vector<int16_t> frames;
  };
  std::vector<std::vector<Cell>> cells_;
  std::vector<Pattern> patterns_;
  std::vector<Instrument> instruments_;
  std::vector<Voice> voices_;
  std::vector<Channel> channels_;
  std::vector<std::unique_ptr<SampleStore>> samples_;
  SongState song_{};
};

// One tick as RenderBlock drives it, without the mixing.
inline void RunTick(SongState& song) { StartTick(song, false); }

// The position a tick played at, taken before RunTick moves on.
struct TickPosition {
  int32_t order, row;
  uint32_t tick;
};

inline TickPosition Position(const SongState& song) {
  // Before a row's first tick the pending values are what the driver takes.
  if (song.tick == 0) {
    return TickPosition{song.pendingOrder >= 0 ? song.pendingOrder : song.order,
                        song.pendingRow >= 0 ? song.pendingRow : song.row, 0};
  }
  return TickPosition{song.order, song.row, song.tick};
}

}  // namespace music::test
