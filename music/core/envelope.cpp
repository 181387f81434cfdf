// The instrument envelopes: one step per tick, and the jump of effect L.
#include <cstdint>

#include "music/core/sequencer.h"

namespace music {

namespace {

constexpr int kStoredPoints = 12;

// The channel's fields and the instrument's description of one envelope.
struct EnvelopeView {
  const EnvPoint* points;
  int count;  // limited to the stored points
  int sustain, loopStart, loopEnd;
  uint8_t type;
  int32_t& tick;
  int32_t& point;
  int32_t& slope;
  int32_t& fine;
  int32_t& value;
  uint8_t& done;

  // Indices are kept to the stored points whatever the module's numbers say.
  const EnvPoint& At(int64_t i) const { return points[i < 0 ? 0 : i >= kStoredPoints ? kStoredPoints - 1 : i]; }
};

EnvelopeView View(Channel& c, const Instrument& ins, Envelope which) {
  if (which == Envelope::Volume) {
    return EnvelopeView{ins.volEnv,     ins.volPoints < kStoredPoints ? ins.volPoints : kStoredPoints,
                        ins.volSustain, ins.volLoopStart,
                        ins.volLoopEnd, ins.volType,
                        c.volEnvTick,   c.volEnvPoint,
                        c.volEnvSlope,  c.volEnvFine,
                        c.volEnvValue,  c.volEnvDone};
  }
  return EnvelopeView{ins.panEnv,     ins.panPoints < kStoredPoints ? ins.panPoints : kStoredPoints,
                      ins.panSustain, ins.panLoopStart,
                      ins.panLoopEnd, ins.panType,
                      c.panEnvTick,   c.panEnvPoint,
                      c.panEnvSlope,  c.panEnvFine,
                      c.panEnvValue,  c.panEnvDone};
}

// Envelope counters may run far in a module whose x positions fall; they wrap
// in 32 bits instead of overflowing.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// 16.16 slope from point k to point k + 1; 0 where the two x are equal.
int32_t Slope(const EnvelopeView& env, int64_t k) {
  const int64_t dx = static_cast<int64_t>(env.At(k + 1).x) - env.At(k).x;
  if (dx == 0) return 0;
  const int64_t dy = static_cast<int64_t>(env.At(k + 1).y) - env.At(k).y;
  return Wrap(dy * 65536 / dx);
}

}  // namespace

void StepEnvelope(Channel& channel, const Instrument& instrument, Envelope which) {
  channel.flags |= which == Envelope::Volume ? VolumeChanged : PanChanged;
  EnvelopeView env = View(channel, instrument, which);
  if (env.done) return;
  if (env.point < 0 || env.point >= env.count) {
    env.tick = Wrap(static_cast<int64_t>(env.tick) + 1);
    env.value = env.fine >> 16;
    return;
  }
  if (env.tick != env.At(env.point).x) {
    env.fine = Wrap(static_cast<int64_t>(env.fine) + env.slope);
    env.tick = Wrap(static_cast<int64_t>(env.tick) + 1);
    env.value = env.fine >> 16;
    return;
  }
  // The loop is tested before the sustain, so a sustain point equal to the
  // loop end never holds (SequencerEnvelope.Traces, "sustain on the loop end").
  if ((env.type & kEnvLoop) && env.point == env.loopEnd && env.loopStart < env.count) {
    env.point = env.loopStart;
    env.tick = env.At(env.point).x;
  }
  env.value = env.At(env.point).y;
  if (env.point == env.count - 1) {
    env.done = 1;
    return;
  }
  if ((env.type & kEnvSustain) && env.point == env.sustain && !channel.keyOff) return;
  env.fine = Wrap(static_cast<int64_t>(env.At(env.point).y) * 65536);
  env.slope = Slope(env, env.point);
  env.point += 1;
  env.tick = Wrap(static_cast<int64_t>(env.tick) + 1);
  env.value = env.At(env.point - 1).y;
}

void SetEnvelopePosition(Channel& channel, const Instrument& instrument, uint32_t t) {
  if (!(instrument.volType & kEnvOn)) return;
  EnvelopeView env = View(channel, instrument, Envelope::Volume);
  for (int k = 0; k + 1 < env.count; ++k) {
    if (t <= env.At(k + 1).x) {
      env.done = 0;
      env.tick = static_cast<int32_t>(t);
      env.slope = Slope(env, k);
      env.fine = Wrap(static_cast<int64_t>(env.At(k).y) * 65536 + (static_cast<int64_t>(t) - env.At(k).x) * env.slope);
      env.value = env.fine >> 16;
      env.point = k + 1;
      return;
    }
  }
  env.done = 1;
  env.value = env.At(env.count - 1).y;
}

}  // namespace music
