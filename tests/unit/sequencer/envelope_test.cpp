// Instrument envelopes: sustain, loop, key off, effect L, and envelopes whose
// point numbers or x positions a module got wrong.
#include <gtest/gtest.h>

#include <vector>

#include "music/core/envelope.h"
#include "music/core/sequencer.h"

#include "tests/unit/sequencer/song_builder.h"

namespace music {
namespace {

struct EnvelopeShape {
  std::vector<EnvPoint> points;
  uint8_t count;  // as the module says; may exceed the points given
  uint8_t type, sustain, loopStart, loopEnd;
};

void SetVolumeEnvelope(Instrument& ins, const EnvelopeShape& shape) {
  for (size_t i = 0; i < shape.points.size() && i < 12; ++i) ins.volEnv.points[i] = shape.points[i];
  ins.volEnv.count = shape.count;
  ins.volEnv.type = shape.type;
  ins.volEnv.sustain = shape.sustain;
  ins.volEnv.loopStart = shape.loopStart;
  ins.volEnv.loopEnd = shape.loopEnd;
}

// vol.value on each StepEnvelope call; the key is released before call
// releaseAt (never when negative).
std::vector<int32_t> Trace(const EnvelopeShape& shape, int calls, int releaseAt = -1) {
  Instrument ins{};
  SetVolumeEnvelope(ins, shape);
  Channel c{};
  std::vector<int32_t> values;
  for (int t = 0; t < calls; ++t) {
    if (t == releaseAt) c.keyOff = 1;
    StepEnvelope(c, ins, Envelope::Volume);
    values.push_back(c.vol.value);
  }
  return values;
}

struct TraceCase {
  const char* name;
  EnvelopeShape shape;
  int releaseAt;
  std::vector<int32_t> values;
};

TEST(SequencerEnvelope, Traces) {
  const EnvPoint ramp[] = {{0, 64}, {4, 32}, {8, 0}};
  const std::vector<EnvPoint> three(std::begin(ramp), std::end(ramp));
  // clang-format off
  const TraceCase cases[] = {
      {"plain", {three, 3, kEnvOn, 0, 0, 0}, -1,
       {64, 56, 48, 40, 32, 24, 16, 8, 0, 0}},
      {"sustain at point 1 holds until key off", {three, 3, kEnvOn | kEnvSustain, 1, 0, 0}, 8,
       {64, 56, 48, 40, 32, 32, 32, 32, 32, 24, 16, 8, 0, 0}},
      {"loop 0..1", {three, 3, kEnvOn | kEnvLoop, 0, 0, 1}, -1,
       {64, 56, 48, 40, 64, 56, 48, 40, 64, 56, 48}},
      // The loop test comes first: a sustain point equal to the loop end
      // never holds, the envelope loops whether the key is held or not.
      {"sustain on the loop end", {three, 3, kEnvOn | kEnvSustain | kEnvLoop, 1, 0, 1}, 7,
       {64, 56, 48, 40, 64, 56, 48, 40, 64, 56, 48, 40}},
      // Point numbers beyond the count: the loop start 9 is never taken and
      // sustain 7 never matches.
      {"loop start beyond the count", {three, 3, kEnvOn | kEnvLoop, 0, 9, 1}, -1,
       {64, 56, 48, 40, 32, 24, 16, 8, 0, 0, 0, 0}},
      {"sustain beyond the count", {three, 3, kEnvOn | kEnvSustain, 7, 0, 0}, -1,
       {64, 56, 48, 40, 32, 24, 16, 8, 0, 0, 0}},
      // Equal x: slope 0, and the tick has already passed the next point's x,
      // so the value holds (until the 32-bit tick wraps).
      {"equal x", {{{0, 64}, {0, 10}, {2, 20}}, 3, kEnvOn, 0, 0, 0}, -1, {64, 64, 64, 64}},
  };
  // clang-format on
  for (const TraceCase& c : cases) {
    const std::vector<int32_t> got = Trace(c.shape, static_cast<int>(c.values.size()), c.releaseAt);
    for (size_t t = 0; t < got.size(); ++t) {
      ASSERT_EQ(got[t], c.values[t]) << c.name << ": first difference at call " << t;
    }
  }
}

// Counts above 12 and falling x positions stay inside the 12 stored points
// and never trap: a few thousand steps run through every point.
TEST(SequencerEnvelope, MalformedEnvelopesStayDefined) {
  const EnvelopeShape shapes[] = {
      {{{0, 64}, {5, 0}}, 200, kEnvOn | kEnvSustain | kEnvLoop, 150, 100, 1},
      {{{0, 64}, {65535, 65535}, {3, 0}, {2, 65535}}, 12, kEnvOn | kEnvLoop, 2, 3, 3},
      {{{10, 65535}, {0, 0}, {65535, 65535}}, 3, kEnvOn | kEnvLoop, 0, 1, 2},
  };
  for (const EnvelopeShape& shape : shapes) {
    Instrument ins{};
    SetVolumeEnvelope(ins, shape);
    Channel c{};
    for (int t = 0; t < 5000; ++t) StepEnvelope(c, ins, Envelope::Volume);
    EXPECT_GE(c.vol.point, 0);
    EXPECT_LE(c.vol.point, 12);
    for (uint32_t t : {0u, 4u, 70000u}) SetEnvelopePosition(c, ins, t);
  }
}

TEST(SequencerEnvelope, SetPosition) {
  Instrument ins{};
  SetVolumeEnvelope(ins, {{{0, 64}, {4, 32}, {8, 0}}, 3, kEnvOn, 0, 0, 0});
  // clang-format off
  const struct { uint32_t t; int32_t value, point, tick; uint8_t done; } cases[] = {
      {0, 64, 1, 0, 0}, {2, 48, 1, 2, 0}, {4, 32, 1, 4, 0},
      {6, 16, 2, 6, 0}, {8, 0, 2, 8, 0},  {9, 0, 0, 99, 1},  // beyond: done, tick kept
  };
  // clang-format on
  for (const auto& k : cases) {
    Channel c{};
    c.vol.tick = 99;
    SetEnvelopePosition(c, ins, k.t);
    EXPECT_EQ(c.vol.value, k.value) << "t " << k.t;
    EXPECT_EQ(c.vol.point, k.point) << "t " << k.t;
    EXPECT_EQ(c.vol.tick, k.tick) << "t " << k.t;
    EXPECT_EQ(c.vol.done, k.done) << "t " << k.t;
  }
  // Off envelope: nothing moves.
  ins.volEnv.type = 0;
  Channel c{};
  SetEnvelopePosition(c, ins, 6);
  EXPECT_EQ(c.vol.tick, 0);
  EXPECT_EQ(c.vol.value, 0);
}

// The panning envelope drives pan.value and requests PanChanged.
TEST(SequencerEnvelope, PanningEnvelopeSwings) {
  Instrument ins{};
  ins.panEnv.points[0] = {0, 32};
  ins.panEnv.points[1] = {2, 64};
  ins.panEnv.count = 2;
  ins.panEnv.type = kEnvOn;
  Channel c{};
  const int32_t expect[] = {32, 48, 64, 64, 64};
  for (size_t t = 0; t < std::size(expect); ++t) {
    c.flags = 0;
    StepEnvelope(c, ins, Envelope::Panning);
    EXPECT_EQ(c.pan.value, expect[t]) << "call " << t;
    EXPECT_EQ(c.flags, PanChanged) << "call " << t;
  }
}

// An instrument start resets tick, point and slope but not vol.fine: an
// envelope whose first point lies after tick 0 plays the old fine value until
// it gets there.
TEST(SequencerEnvelope, InstrumentStartKeepsFineValue) {
  test::SongBuilder b(1);
  b.AddSample(0, 1000);
  Instrument& ins = b.instrument(0);
  SetVolumeEnvelope(ins, {{{2, 64}, {4, 0}}, 2, kEnvOn, 0, 0, 0});
  b.channel(0).vol.fine = 20 << 16;
  b.Put(0, 0, 0, 49, 1);
  const int32_t expect[] = {20, 20, 64, 32, 0, 0};
  for (size_t t = 0; t < std::size(expect); ++t) {
    test::RunTick(b.song());
    EXPECT_EQ(b.channel(0).vol.value, expect[t]) << "tick " << t;
  }
}

}  // namespace
}  // namespace music
