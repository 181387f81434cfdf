// MixVoices on hand-made samples and slots: interpolation, loops and their
// boundaries, ramps and the two-slot handover.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "music/core/mixer.h"

namespace music {
namespace {

constexpr int64_t kOne = int64_t{1} << 32;

// A sample laid out as the loader lays it out: zero frames in front, the
// frames, the guard room behind.
struct TestSample {
  std::vector<int16_t> storage;
  Sample sample{};
  TestSample(std::vector<int16_t> frames, uint8_t loopType = 0, uint32_t loopStart = 0, uint32_t loopLength = 0) {
    storage.assign(frames.size() + 8, 0);
    std::copy(frames.begin(), frames.end(), storage.begin() + 4);
    sample.length = static_cast<uint32_t>(frames.size());
    sample.loopType = loopType;
    sample.loopStart = loopType ? loopStart : 0;
    sample.loopLength = loopType ? loopLength : sample.length;
    sample.data = storage.data() + 4;
    const uint32_t end = sample.loopStart + sample.loopLength;
    if (loopType == 1) sample.data[end] = sample.data[loopStart];
    if (loopType == 2) sample.data[end] = sample.data[end - 1];
  }
};

std::vector<int16_t> Ramp(int count, int scale = 100) {
  std::vector<int16_t> frames;
  for (int i = 0; i < count; ++i) frames.push_back(static_cast<int16_t>(i * scale));
  return frames;
}

// One channel with its two slots, and a mix buffer.
struct Bench {
  Voice voice{};
  SongState song{};
  MixBuffer mix{};
  Bench() {
    song.numChannels = 1;
    song.voices = &voice;
  }
  VoiceSlot& Slot(int i = 0) { return voice.slot[i]; }
  float Left(int frame) const { return mix.frames[2 * frame]; }
  float Right(int frame) const { return mix.frames[2 * frame + 1]; }
};

// A slot already at its gains (no ramp), stepping by step (32.32).
void Start(VoiceSlot& v, const Sample& s, int64_t step, int gain = 255, int64_t position = 0) {
  v = VoiceSlot{};
  v.sample = &s;
  v.stepWhole = static_cast<uint32_t>(step >> 32);
  v.stepFrac = static_cast<uint32_t>(step);
  v.gainLeft = v.gainRight = v.curLeft = v.curRight = gain;
  v.position = static_cast<uint32_t>(position >> 32);
  v.positionFrac = static_cast<uint32_t>(position);
}

bool SameState(const VoiceSlot& a, const VoiceSlot& b) {
  return a.position == b.position && a.positionFrac == b.positionFrac && a.backward == b.backward &&
         a.sample == b.sample && a.curLeft == b.curLeft && a.curRight == b.curRight && a.rampLeft == b.rampLeft &&
         a.rampIncLeft == b.rampIncLeft && a.rampIncRight == b.rampIncRight && a.rampTargetLeft == b.rampTargetLeft &&
         a.rampTargetRight == b.rampTargetRight;
}

TEST(MixerTest, StepOneReproducesTheFramesAndAnUnloopedSampleStops) {
  TestSample s(Ramp(100));
  Bench b;
  Start(b.Slot(), s.sample, kOne);
  MixVoices(b.song, b.mix, 0, 1024);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(b.Left(i), i * 100.0f) << "frame " << i;
  for (int i = 100; i < 1024; ++i) ASSERT_EQ(b.Left(i), 0.0f) << "frame " << i;
  EXPECT_EQ(b.Slot().sample, nullptr);
  EXPECT_EQ(b.Slot().position, 0u);
  EXPECT_EQ(b.Slot().positionFrac, 0u);
}

TEST(MixerTest, HalfStepInterpolatesMidpoints) {
  TestSample s(Ramp(10, 1000));
  Bench b;
  Start(b.Slot(), s.sample, kOne / 2);
  MixVoices(b.song, b.mix, 0, 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(b.Left(i), i * 500.0f) << "frame " << i;
}

// The interpolation weight keeps 31 bits of the fraction, and the value added
// to a frame is rounded to a float once, together with what the frame held.
TEST(MixerTest, InterpolationKeepsTheFractionAndRoundsTheSumOnce) {
  const struct {
    const char* name;
    int16_t s0, s1;
    uint32_t frac;
    int gain;
    float before, expected;
  } cases[] = {
      // f = 0.5 + 2^-30: 60000 x 2^-30 above the midpoint (a float f gives 0)
      {"fraction just above one half", -30000, 30000, 0x80000004u, 255, 0.0f, 5.58793545e-05f},
      // f = 1 - 2^-31: 30000 x 2^-31 of frame 0 is left (a float f is 1.0)
      {"fraction just below one", 30000, 0, 0xFFFFFFFFu, 255, 0.0f, 1.39698386e-05f},
      // 0.1f + 6 x (1/255 as a float), rounded once; rounding the product
      // first would give 0.123529419f
      {"sum rounded once", 6, 6, 0, 1, 0.1f, 0.123529412f},
  };
  for (const auto& c : cases) {
    TestSample s({c.s0, c.s1, 0, 0});
    Bench b;
    Start(b.Slot(), s.sample, kOne, c.gain, c.frac);
    b.mix.frames[0] = b.mix.frames[1] = c.before;
    MixVoices(b.song, b.mix, 0, 1);
    EXPECT_EQ(b.Left(0), c.expected) << c.name;
    EXPECT_EQ(b.Right(0), c.expected) << c.name;
  }
}

TEST(MixerTest, GainsScaleByOver255PerSide) {
  TestSample s(std::vector<int16_t>(50, 10000));
  Bench b;
  Start(b.Slot(), s.sample, kOne, 0);
  b.Slot().gainRight = b.Slot().curRight = 64;
  b.Slot().gainLeft = b.Slot().curLeft = 63;
  MixVoices(b.song, b.mix, 0, 10);
  EXPECT_EQ(b.Right(5), 10000.0f * (64.0f / 255.0f));
  EXPECT_EQ(b.Left(5), 10000.0f * (63.0f / 255.0f));
}

// Cutting a steady stretch into calls of one frame (the ramp path) changes
// nothing: same values, same end state.
TEST(MixerTest, SingleFrameCallsEqualTheSteadyPath) {
  TestSample s(Ramp(400, 73), 2, 20, 300);
  for (int64_t step : {kOne, kOne * 7 / 10, kOne * 3 + 12345, kOne / 3}) {
    Bench whole, pieces;
    Start(whole.Slot(), s.sample, step, 100);
    Start(pieces.Slot(), s.sample, step, 100);
    MixVoices(whole.song, whole.mix, 0, 1000);
    for (int i = 0; i < 1000; ++i) MixVoices(pieces.song, pieces.mix, i, 1);
    for (int i = 0; i < 2000; ++i)
      ASSERT_EQ(whole.mix.frames[i], pieces.mix.frames[i]) << "step " << step << " value " << i;
    EXPECT_TRUE(SameState(whole.Slot(), pieces.Slot())) << "step " << step;
  }
}

TEST(MixerTest, NoteStartRampsFromSilenceOver139Frames) {
  TestSample s(std::vector<int16_t>(1000, 20000));
  Bench b;
  Start(b.Slot(), s.sample, kOne, 0);
  b.Slot().gainRight = 128;
  b.Slot().gainLeft = 64;
  MixVoices(b.song, b.mix, 0, 300);
  EXPECT_EQ(b.Right(0), 0.0f) << "the first frame uses the starting gains";
  EXPECT_GT(b.Right(1), 0.0f);
  EXPECT_LT(b.Right(138), 20000.0f * (128.0f / 255.0f));
  for (int i = 139; i < 300; ++i) ASSERT_EQ(b.Right(i), 20000.0f * (128.0f / 255.0f)) << "frame " << i;
  for (int i = 139; i < 300; ++i) ASSERT_EQ(b.Left(i), 20000.0f * (64.0f / 255.0f)) << "frame " << i;
  EXPECT_EQ(b.Slot().rampLeft, 0);
  EXPECT_EQ(b.Slot().curRight, 128);
  EXPECT_EQ(b.Slot().curLeft, 64);
  EXPECT_EQ(b.Slot().rampIncRight, 0.0f);
}

// The reached gains are rounded to whole units at every segment end, so the
// places where MixVoices is cut show in the output (a deliberate quirk).
TEST(MixerTest, RampRoundsAtEverySegmentEnd) {
  TestSample s(std::vector<int16_t>(1000, 30000));
  Bench whole, pieces;
  for (Bench* b : {&whole, &pieces}) {
    Start(b->Slot(), s.sample, kOne, 0);
    b->Slot().gainRight = b->Slot().gainLeft = 128;
  }
  MixVoices(whole.song, whole.mix, 0, 200);
  for (int i = 0; i < 200; i += 10) MixVoices(pieces.song, pieces.mix, i, 10);
  // After 10 frames: 10 increments of 128/35445 reached 9.2 units -> 9.
  Bench ten;
  Start(ten.Slot(), s.sample, kOne, 0);
  ten.Slot().gainRight = ten.Slot().gainLeft = 128;
  MixVoices(ten.song, ten.mix, 0, 10);
  EXPECT_EQ(ten.Slot().curRight, 9);
  EXPECT_EQ(ten.Slot().rampLeft, 129);
  EXPECT_EQ(ten.Slot().rampIncRight, 128.0f * (1.0f / 35445.0f)) << "the increments stay while the targets do";
  int differing = 0;
  for (int i = 0; i < 139; ++i) differing += whole.Right(i) != pieces.Right(i);
  EXPECT_GT(differing, 0) << "re-rounding at each cut must show";
  for (int i = 139; i < 200; ++i) ASSERT_EQ(whole.Right(i), pieces.Right(i)) << "after the ramp, frame " << i;
}

TEST(MixerTest, NewTargetsDuringARampRestartItFromTheReachedGains) {
  TestSample s(std::vector<int16_t>(1000, 1000));
  Bench b;
  Start(b.Slot(), s.sample, kOne, 0);
  b.Slot().gainRight = b.Slot().gainLeft = 100;
  MixVoices(b.song, b.mix, 0, 50);
  const int reached = b.Slot().curRight;
  EXPECT_EQ(reached, 36);  // 50 x 100/35445 x 255 = 35.97
  b.Slot().gainRight = b.Slot().gainLeft = 10;
  MixVoices(b.song, b.mix, 50, 1);
  EXPECT_EQ(b.Slot().rampLeft, 138);
  EXPECT_EQ(b.Slot().rampIncRight, static_cast<float>(10 - reached) * (1.0f / 35445.0f));
  MixVoices(b.song, b.mix, 51, 138);
  EXPECT_EQ(b.Slot().rampLeft, 0);
  EXPECT_EQ(b.Slot().curRight, 10);
}

// The slot left behind fades out while the new one fades in; afterwards the
// old one plays on inaudibly.
TEST(MixerTest, HandoverFadesOneSlotOutAndTheOtherIn) {
  TestSample s(std::vector<int16_t>(2000, 10000), 1, 0, 2000);
  Bench b;
  Start(b.Slot(0), s.sample, kOne, 128);
  Start(b.Slot(1), s.sample, kOne, 0);
  b.Slot(0).gainLeft = b.Slot(0).gainRight = 0;
  b.Slot(1).gainLeft = b.Slot(1).gainRight = 128;
  MixVoices(b.song, b.mix, 0, 400);
  const float full = 10000.0f * (128.0f / 255.0f);
  EXPECT_EQ(b.Left(0), full) << "frame 0: old at its gains, new silent";
  for (int i = 1; i < 139; ++i) {
    EXPECT_GT(b.Left(i), full * 0.98f) << "frame " << i << ": the two slots sum to about one";
    EXPECT_LT(b.Left(i), full * 1.02f) << "frame " << i;
  }
  for (int i = 139; i < 400; ++i) ASSERT_EQ(b.Left(i), full) << "frame " << i;
  EXPECT_EQ(b.Slot(0).position, 400u) << "the old slot keeps playing";
  EXPECT_NE(b.Slot(0).sample, nullptr);
}

TEST(MixerTest, SilentSlotStillAdvancesAndStops) {
  TestSample s(Ramp(100));
  Bench b;
  Start(b.Slot(), s.sample, kOne, 0);
  MixVoices(b.song, b.mix, 0, 99);
  EXPECT_EQ(b.Slot().position, 99u);
  MixVoices(b.song, b.mix, 99, 2);
  EXPECT_EQ(b.Slot().sample, nullptr);
  for (float v : b.mix.frames) ASSERT_EQ(v, 0.0f);
}

// A slot its channel left behind is passed over, not moved, once its fade-out
// has ended at gains 0; while a ramp still runs (its reached gains may round to
// 0 before the end and go below) it is mixed, and the slot in use always moves.
TEST(MixerTest, LeftBehindSlotRestsOnceItsFadeOutHasEnded) {
  TestSample s(std::vector<int16_t>(2000, 10000), 1, 0, 2000);
  Bench b;
  Channel channel{};
  channel.slot = &b.Slot(0);
  b.song.channels = &channel;
  Start(b.Slot(0), s.sample, kOne, 0);
  Start(b.Slot(1), s.sample, kOne, 0);
  MixVoices(b.song, b.mix, 0, 100);
  EXPECT_EQ(b.Slot(0).position, 100u) << "the slot in use moves at gains 0";
  EXPECT_EQ(b.Slot(1).position, 0u) << "the faded-out slot rests";

  VoiceSlot& fading = b.Slot(1);
  fading.rampLeft = 50;  // reached gains rounded to 0, the ramp still heading down
  fading.rampIncLeft = fading.rampIncRight = -1.0f / 35445.0f;
  MixVoices(b.song, b.mix, 100, 10);
  EXPECT_EQ(fading.position, 10u);
  EXPECT_LT(b.Left(105), 0.0f) << "the ramp runs on below 0";
}

struct BoundaryCase {
  const char* name;
  uint8_t loopType;
  uint32_t loopStart, loopLength;
  int64_t position, step;
  bool backward;
  int frames;
  uint32_t expectedPosition, expectedFrac;
  bool expectedBackward;
};

TEST(MixerTest, LoopBoundaries) {
  const BoundaryCase cases[] = {
      {"forward at the end exactly", 1, 100, 50, 149 * kOne + 76, kOne, false, 1, 100, 76, false},
      {"forward past the end", 1, 100, 50, 149 * kOne, 14 * kOne, false, 1, 113, 0, false},
      {"forward, several loop lengths past", 1, 100, 5, 104 * kOne, 13 * kOne, false, 1, 102, 0, false},
      {"ping-pong past the end", 2, 100, 50, 149 * kOne + 4, 2 * kOne + 1, false, 1, 148, 0xFFFFFFFFu - 5, true},
      {"ping-pong onto the end, fraction 0", 2, 100, 50, 149 * kOne, kOne, false, 1, 150, 0xFFFFFFFFu, true},
      {"ping-pong back past the start", 2, 100, 50, 101 * kOne + 4, 2 * kOne + 1, true, 1, 100, 0xFFFFFFFFu - 3, false},
      {"ping-pong onto start 0, fraction 0", 2, 0, 10, 1 * kOne, kOne, true, 1, 0xFFFFFFFEu, 0xFFFFFFFFu, false},
      {"ping-pong reflecting twice", 2, 100, 2, 101 * kOne, 5 * kOne, false, 1, 101, 0, false},
      {"ping-pong reflecting many times", 2, 100, 1, 100 * kOne + 9, 7 * kOne, false, 1, 100, 0xFFFFFFFFu - 8, true},
  };
  for (const BoundaryCase& c : cases) {
    TestSample s(Ramp(300, 10), c.loopType, c.loopStart, c.loopLength);
    Bench b;
    Start(b.Slot(), s.sample, c.step, 0, c.position);
    b.Slot().backward = c.backward;
    MixVoices(b.song, b.mix, 0, c.frames);
    EXPECT_EQ(b.Slot().position, c.expectedPosition) << c.name;
    EXPECT_EQ(b.Slot().positionFrac, c.expectedFrac) << c.name;
    EXPECT_EQ(b.Slot().backward != 0, c.expectedBackward) << c.name;
    EXPECT_NE(b.Slot().sample, nullptr) << c.name;
  }
}

// At a ping-pong loop from frame 0 the slot lands at -2 and reads the zero
// frames in front of the data.
TEST(MixerTest, FramesInFrontOfTheDataReadAsZero) {
  TestSample s(std::vector<int16_t>(10, 1000), 2, 0, 10);
  Bench b;
  Start(b.Slot(), s.sample, kOne, 255, 1 * kOne);
  b.Slot().backward = 1;
  MixVoices(b.song, b.mix, 0, 4);
  EXPECT_EQ(b.Left(0), 1000.0f) << "position 1";
  EXPECT_EQ(b.Left(1), 0.0f) << "position -2 + (1 - 2^-32): the zero frames";
  EXPECT_NEAR(b.Left(2), 1000.0f, 0.001f) << "position -1 + (1 - 2^-31): frame 0 with weight ~1";
  EXPECT_EQ(b.Left(3), 1000.0f) << "position 0 + (1 - 2^-31)";
}

TEST(MixerTest, ZeroStepNeverDividesAndHoldsThePosition) {
  TestSample s(Ramp(10, 1000));
  Bench b;
  Start(b.Slot(), s.sample, 0, 255, 3 * kOne);
  for (int call = 0; call < 3; ++call) MixVoices(b.song, b.mix, 0, 1024);
  EXPECT_EQ(b.Slot().position, 3u);
  EXPECT_EQ(b.Left(1023), 3 * 3000.0f) << "three calls added frame 3 each time";
}

TEST(MixerTest, PositionPastTheBoundaryAddsNothing) {
  TestSample s(Ramp(100));
  Bench b;
  Start(b.Slot(), s.sample, kOne, 255, 101 * kOne);
  const VoiceSlot before = b.Slot();
  MixVoices(b.song, b.mix, 0, 100);
  for (float v : b.mix.frames) ASSERT_EQ(v, 0.0f);
  EXPECT_TRUE(SameState(before, b.Slot()));
}

// Random slots of every loop kind and steps up to the sequencer's 16.0; run
// under the sanitizers this proves the reads stay inside the sample storage,
// and the positions stay in the readable range.
TEST(MixerTest, RandomSlotsStayInsideTheirSamples) {
  std::mt19937 random(12345);
  for (int round = 0; round < 400; ++round) {
    const uint32_t length = 1 + random() % 60;
    const uint8_t loopType = random() % 4;
    const uint32_t loopStart = random() % length;
    const uint32_t loopLength = 1 + random() % (length - loopStart);
    std::vector<int16_t> frames(length);
    for (auto& f : frames) f = static_cast<int16_t>(random());
    auto s = std::make_unique<TestSample>(frames, loopType, loopStart, loopLength);
    Bench b;
    const int64_t step = static_cast<int64_t>(random() % (16 * 48000 + 1)) * kOne / 48000;
    Start(b.Slot(), s->sample, step, static_cast<int>(random() % 129), (random() % length) * kOne + random());
    b.Slot().gainRight = random() % 129;
    for (int done = 0; done < 1024;) {
      const int n = 1 + static_cast<int>(random() % (1024 - done));
      MixVoices(b.song, b.mix, done, n);
      done += n;
      if (b.Slot().sample == nullptr) break;
      const auto pos = static_cast<int32_t>(b.Slot().position);
      ASSERT_GE(pos, -2) << "round " << round;
      ASSERT_LE(pos, static_cast<int32_t>(length) + 1) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace music
