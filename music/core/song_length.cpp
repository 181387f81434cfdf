// MeasureSong: the rows of a song, tick by tick as RenderBlock starts them,
// with the state of each row's start remembered until one comes back.
#include "music/core/song_length.h"

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "music/core/render.h"

namespace music {

namespace {

constexpr uint32_t kNone = UINT32_MAX;  // no LoopStates number yet

// The channels' pattern-loop counters and rows, as a number: equal numbers,
// equal states. Songs change them on few rows, so the state is compared with
// the previous row's and only looked up when it differs.
class LoopStates {
 public:
  uint32_t Current(const Module& module, const PlayState& play) {
    now_.clear();
    for (int ch = 0; ch < module.numChannels; ++ch) {
      const Channel& c = play.channels[ch];
      now_.push_back(static_cast<char>(c.loopCount));
      for (int shift = 0; shift < 32; shift += 8) now_.push_back(static_cast<char>(c.loopRow >> shift));
    }
    if (lastId_ == kNone || now_ != last_) {
      last_ = now_;
      lastId_ = ids_.emplace(last_, static_cast<uint32_t>(ids_.size())).first->second;
    }
    return lastId_;
  }

 private:
  std::string now_, last_;
  uint32_t lastId_ = kNone;
  std::unordered_map<std::string, uint32_t> ids_;
};

// A row as its first tick left the song: where it is and what steers it on.
struct RowState {
  uint32_t position;  // order and row
  int32_t pendingOrder, pendingRow;
  int32_t speed, extraTicks;
  uint32_t framesPerTick;
  uint32_t loops;  // LoopStates number

  bool operator==(const RowState&) const = default;
};

struct RowStateHash {
  size_t operator()(const RowState& s) const {
    const uint32_t words[] = {s.position,
                              static_cast<uint32_t>(s.pendingOrder),
                              static_cast<uint32_t>(s.pendingRow),
                              static_cast<uint32_t>(s.speed),
                              static_cast<uint32_t>(s.extraTicks),
                              s.framesPerTick,
                              s.loops};
    uint64_t h = 1469598103934665603ull;
    for (uint32_t w : words) h = (h ^ w) * 1099511628211ull;
    return static_cast<size_t>(h ^ h >> 32);
  }
};

// Every row played so far: when each state was first reached, and when each
// position was first played in any state.
class Visits {
 public:
  RowState Make(const Module& module, const PlayState& play) {
    // The driver keeps the order below 256 and the row below 65536.
    const uint32_t position = static_cast<uint32_t>(play.order) << 16 | static_cast<uint32_t>(play.row);
    return RowState{position,           play.pendingOrder,           play.pendingRow, play.speed, play.extraTicks,
                    play.framesPerTick, loops_.Current(module, play)};
  }
  // When the same state was reached before, or null.
  const uint64_t* Find(const RowState& state) const {
    auto found = states_.find(state);
    return found == states_.end() ? nullptr : &found->second;
  }
  // When the state's position was first played, or null.
  const uint64_t* First(const RowState& state) const {
    auto found = positions_.find(state.position);
    return found == positions_.end() ? nullptr : &found->second;
  }
  void Add(const RowState& state, uint64_t frames) {
    states_.emplace(state, frames);
    positions_.emplace(state.position, frames);
  }

 private:
  LoopStates loops_;
  std::unordered_map<RowState, uint64_t, RowStateHash> states_;
  std::unordered_map<uint32_t, uint64_t> positions_;
};

}  // namespace

// Each row is compared after its first tick, once its own effects have set
// the speed, tempo, loop counters and the next position: a row that sets the
// speed itself is then the same row whatever speed came before it.
SongLength MeasureSong(Playing song, uint32_t maxRows) {
  PlayState& play = song.play;
  SongLength result;
  Visits visits;
  bool afterLastRow = false;  // the previous row was the order list's last
  for (;;) {
    const bool rowStart = play.tick == 0;
    const TickStart started = StartTick(song, false, TickWork::RowsOnly);
    if (rowStart) {
      const RowState now = visits.Make(song.module, play);
      if (const uint64_t* earlier = visits.Find(now)) {
        result.end = SongEnd::Loops;
        result.loopFrames = *earlier;
        return result;
      }
      if (afterLastRow) {
        const uint64_t* first = visits.First(now);
        result.end = SongEnd::EndsOrderList;
        result.loopFrames = first != nullptr ? *first : result.frames;
        return result;
      }
      if (result.rows == maxRows) return result;
      visits.Add(now, result.frames);
      ++result.rows;
      afterLastRow = started == TickStart::LastRow;
    }
    // Each tick lasts exactly the frames RenderBlock mixes for it.
    result.frames += play.framesLeft;
    play.framesLeft = 0;
  }
}

std::string ClockText(uint64_t frames, int decimals) {
  if (decimals < 1) decimals = 1;
  if (decimals > 3) decimals = 3;
  uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const uint64_t units = (frames * scale + kOutputRate / 2) / kOutputRate;
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%02llu.%0*llu", static_cast<unsigned long long>(units / scale / 60),
                static_cast<unsigned long long>(units / scale % 60), decimals,
                static_cast<unsigned long long>(units % scale));
  return text;
}

}  // namespace music
