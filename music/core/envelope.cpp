// The instrument envelopes: one step per tick, and the jump of effect L.
#include <cstdint>

#include "music/core/envelope.h"
#include "music/core/sequencer.h"

namespace music {

namespace {

constexpr int kStoredPoints = 12;

// Indices are kept to the stored points whatever the module's numbers say.
const EnvPoint& At(const EnvShape& shape, int64_t i) {
  return shape.points[i < 0 ? 0 : i >= kStoredPoints ? kStoredPoints - 1 : i];
}
int Count(const EnvShape& shape) { return shape.count < kStoredPoints ? shape.count : kStoredPoints; }

// Envelope counters may run far in a module whose x positions fall; they wrap
// in 32 bits instead of overflowing.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// 16.16 slope from point k to point k + 1; 0 where the two x are equal.
int32_t Slope(const EnvShape& shape, int64_t k) {
  const int64_t dx = static_cast<int64_t>(At(shape, k + 1).x) - At(shape, k).x;
  if (dx == 0) return 0;
  const int64_t dy = static_cast<int64_t>(At(shape, k + 1).y) - At(shape, k).y;
  return Wrap(dy * 65536 / dx);
}

}  // namespace

void StepEnvelope(Channel& channel, const Instrument& instrument, Envelope which) {
  const bool volume = which == Envelope::Volume;
  channel.flags |= volume ? VolumeChanged : PanChanged;
  EnvState& env = volume ? channel.vol : channel.pan;
  const EnvShape& shape = volume ? instrument.volEnv : instrument.panEnv;
  const int count = Count(shape);
  if (env.done) return;
  if (env.point < 0 || env.point >= count) {
    env.tick = Wrap(static_cast<int64_t>(env.tick) + 1);
    env.value = env.fine >> 16;
    return;
  }
  if (env.tick != At(shape, env.point).x) {
    env.fine = Wrap(static_cast<int64_t>(env.fine) + env.slope);
    env.tick = Wrap(static_cast<int64_t>(env.tick) + 1);
    env.value = env.fine >> 16;
    return;
  }
  // The loop is tested before the sustain, so a sustain point equal to the
  // loop end never holds (SequencerEnvelope.Traces, "sustain on the loop end").
  if ((shape.type & kEnvLoop) && env.point == shape.loopEnd && shape.loopStart < count) {
    env.point = shape.loopStart;
    env.tick = At(shape, env.point).x;
  }
  env.value = At(shape, env.point).y;
  if (env.point == count - 1) {
    env.done = 1;
    return;
  }
  if ((shape.type & kEnvSustain) && env.point == shape.sustain && !channel.keyOff) return;
  env.fine = Wrap(static_cast<int64_t>(At(shape, env.point).y) * 65536);
  env.slope = Slope(shape, env.point);
  env.point += 1;
  env.tick = Wrap(static_cast<int64_t>(env.tick) + 1);
  env.value = At(shape, env.point - 1).y;
}

void SetEnvelopePosition(Channel& channel, const Instrument& instrument, uint32_t t) {
  const EnvShape& shape = instrument.volEnv;
  if (!(shape.type & kEnvOn)) return;
  EnvState& env = channel.vol;
  const int count = Count(shape);
  for (int k = 0; k + 1 < count; ++k) {
    if (t <= At(shape, k + 1).x) {
      env.done = 0;
      env.tick = static_cast<int32_t>(t);
      env.slope = Slope(shape, k);
      env.fine =
          Wrap(static_cast<int64_t>(At(shape, k).y) * 65536 + (static_cast<int64_t>(t) - At(shape, k).x) * env.slope);
      env.value = env.fine >> 16;
      env.point = k + 1;
      return;
    }
  }
  env.done = 1;
  env.value = At(shape, count - 1).y;
}

}  // namespace music
