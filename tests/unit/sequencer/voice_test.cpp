// Tempo, periods, frequencies and steps, output volume and panning, and the
// waveforms of the auto-vibrato, vibrato and tremolo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "music/core/column_steps.h"
#include "music/core/effects.h"
#include "music/core/sequencer.h"
#include "music/core/voice.h"

#include "tests/unit/sequencer/song_builder.h"

namespace music {
namespace {

using test::SongBuilder;

TEST(SequencerTempo, FramesPerTickFromBpm) {
  const struct {
    uint32_t bpm, frames;
  } cases[] = {
      {125, 960}, {130, 923}, {32, 3750}, {0, 120000}, {255, 470}, {1, 120000},
  };
  SongState song{};
  for (const auto& c : cases) {
    SetTempo(song, c.bpm);
    EXPECT_EQ(song.framesPerTick, c.frames) << "BPM " << c.bpm;
  }
}

// A note played through ProcessRow, read back as the channel's period and the
// slot's step. Auto-vibrato is off, so the step is the note's own.
struct NoteCase {
  bool linear;
  uint8_t noteColumn;
  int8_t relativeNote, finetune;
  int32_t period;
  uint32_t stepWhole, stepFrac;
};

class SequencerNotePitch : public ::testing::TestWithParam<NoteCase> {};

TEST_P(SequencerNotePitch, PeriodAndStep) {
  const NoteCase& c = GetParam();
  SongBuilder b(1);
  Sample& s = b.AddSample(0, 1000);
  s.relativeNote = c.relativeNote;
  s.finetune = c.finetune;
  b.song().linearFrequencies = c.linear;
  b.Put(0, 0, 0, c.noteColumn, 1);
  test::RunTick(b.song());
  EXPECT_EQ(b.channel(0).period, c.period);
  EXPECT_EQ(b.channel(0).slot->stepWhole, c.stepWhole);
  EXPECT_EQ(b.channel(0).slot->stepFrac, c.stepFrac);
}

// Steps are f / 48000 in 32.32: 8363 Hz -> 748308572, 8362 Hz -> 748219094,
// 16726 Hz -> 1496617145, 100 Hz -> 8947848.
INSTANTIATE_TEST_SUITE_P(
    Table, SequencerNotePitch,
    ::testing::Values(NoteCase{true, 49, 0, 0, 4608, 0, 748308572}, NoteCase{true, 61, 0, 0, 3840, 0, 1496617145},
                      NoteCase{true, 49, 12, 0, 3840, 0, 1496617145},    // relative note +12
                      NoteCase{true, 49, 0, -128, 4672, 0, 706343163},   // 7894 Hz: finetune / 2 truncated
                      NoteCase{true, 37, 0, 0, 5376, 0, 374199025},      // 4181.5 Hz rounds to even: 4182
                      NoteCase{false, 49, 0, 0, 1712, 0, 748219094},     // trunc(14317056 / 1712) = 8362
                      NoteCase{false, 49, 0, 127, 1617, 0, 792242509},   // 8854 Hz
                      NoteCase{false, 49, 0, -128, 1814, 0, 706164206},  // 7892 Hz
                      NoteCase{false, 49, 0, 64, 1664, 0, 769872887},    // 8604 Hz
                      // Note column 1 with relative note -1: the 8-bit sum is 0, the real note -1.
                      NoteCase{true, 1, -1, 0, 7744, 0, 44112893}));

TEST(SequencerNotePitch, RealNoteWrapsInEightBits) {
  SongBuilder b(1);
  b.AddSample(0, 100).relativeNote = -1;
  b.Put(0, 0, 0, 1, 1);
  test::RunTick(b.song());
  EXPECT_EQ(b.channel(0).realNote, 255);
}

TEST(SequencerAmiga, PeriodTable) {
  // clang-format off
  const struct { int32_t note, finetune, period; } cases[] = {
      {48, 0, 1712}, {48, 127, 1617}, {48, -128, 1814}, {48, 64, 1664},
      {60, 0, 856},  {0, 0, 27392},
      {108, 0, 54},  // base(108) = 53.5 exactly, rounded to even
      // The lowest note interpolates towards its neighbours like any other.
      // base(1) = 25855, base(-1) = 29021.
      {0, 64, 26624}, {0, -64, 28206},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(AmigaPeriod(c.note, c.finetune), c.period) << "note " << c.note << " finetune " << c.finetune;
  }
}

TEST(SequencerFrequency, LimitsAndSteps) {
  // clang-format off
  const struct { double f; uint32_t limited, whole, frac; } cases[] = {
      {768000, 768000, 16, 0},    {768001, 100, 0, 8947848}, {100, 100, 0, 8947848},
      {99, 100, 0, 8947848},      {48000, 48000, 1, 0},      {8363, 8363, 0, 748308572},
      {-5, 100, 0, 8947848},      {96000, 96000, 2, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    const uint32_t f = LimitFrequency(c.f);
    EXPECT_EQ(f, c.limited) << c.f << " Hz";
    VoiceSlot slot{};
    SetStep(slot, f);
    EXPECT_EQ(slot.stepWhole, c.whole) << c.f << " Hz";
    EXPECT_EQ(slot.stepFrac, c.frac) << c.f << " Hz";
  }
}

// period + pitchOffset = 0 leaves the step alone; a tiny Amiga period is above
// 768000 Hz and plays at 100 Hz.
TEST(SequencerFrequency, ZeroAndTinyAmigaPeriods) {
  SongBuilder b(1);
  b.AddSample(0, 100);
  b.song().linearFrequencies = false;
  Channel& c = b.channel(0);
  c.slot->stepWhole = 7;
  c.slot->stepFrac = 9;
  c.period = 0;
  c.flags = PitchChanged;
  UpdateVoice(b.song(), c, BlankSample, b.instrument(0));
  EXPECT_EQ(c.slot->stepWhole, 7u);
  EXPECT_EQ(c.slot->stepFrac, 9u);
  c.period = 18;  // 795392 Hz
  UpdateVoice(b.song(), c, BlankSample, b.instrument(0));
  EXPECT_EQ(c.slot->stepWhole, 0u);
  EXPECT_EQ(c.slot->stepFrac, 8947848u);
}

// A channel keeps its last frequency for the ticks whose pitch inputs repeat.
// Over seeded random runs of repeating and changing periods, offsets and
// frequency tables, its steps equal those of a channel that starts afresh at
// every tick.
TEST(SequencerFrequency, KeptFrequencyFollowsItsInputs) {
  const int32_t periods[] = {0, 18, 1712, 4608, 7680, -40, 9000};
  const int32_t offsets[] = {0, 0, 3, -3, 40, -18};
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    std::mt19937 random(seed);
    SongBuilder kept(1);
    for (int tick = 0; tick < 400; ++tick) {
      const bool linear = random() % 4 != 0;
      const int32_t period = periods[random() % std::size(periods)];
      const int32_t offset = offsets[random() % std::size(offsets)];
      SongBuilder fresh(1);
      for (SongBuilder* b : {&kept, &fresh}) {
        b->song().linearFrequencies = linear;
        Channel& c = b->channel(0);
        c.period = period;
        c.pitchOffset = offset;
        c.flags = PitchChanged;
        c.slot->stepWhole = 7;  // stays where the frequency is 0
        c.slot->stepFrac = 9;
        UpdateVoice(b->song(), c, BlankSample, b->instrument(0));
      }
      const VoiceSlot& got = *kept.channel(0).slot;
      const VoiceSlot& want = *fresh.channel(0).slot;
      ASSERT_TRUE(got.stepWhole == want.stepWhole && got.stepFrac == want.stepFrac)
          << "seed " << seed << " tick " << tick << ": period " << period << " offset " << offset << " linear "
          << linear;
    }
  }
}

// UpdateVoice's volume and panning for a hand-set channel state.
TEST(SequencerOutput, VolumeAndGains) {
  const struct {
    int32_t volume, offset, env, fadeout, global, panning, panEnv;
    int32_t outVolume, outPan, right, left;
  } cases[] = {
      {64, 0, 64, 65536, 64, 128, 32, 128, 128, 64, 63},   // 127.5 rounds to even
      {60, 10, 64, 65536, 64, 128, 32, 128, 128, 64, 63},  // tremolo offset stops at 64
      {5, -20, 64, 65536, 64, 128, 32, 0, 128, 0, 0},      // and at 0
      {64, 0, 64, 65536, 64, 128, 64, 128, 255, 128, 0},   // envelope swing at the centre
      {64, 0, 64, 65536, 64, 128, 0, 128, 0, 0, 128},
      {64, 0, 64, 65536, 64, 0, 64, 128, 0, 0, 128},  // edges do not move
      {64, 0, 64, 65536, 64, 255, 0, 128, 255, 128, 0},
      {64, 0, 64, 65536, 64, 64, 40, 128, 80, 40, 87},    // swing 2 x 8
      {32, 0, 64, 65536, 64, 128, 32, 64, 128, 32, 31},   // 63.75
      {64, 0, 32, 32768, 32, 128, 32, 16, 128, 8, 7},     // 15.9375
      {70, 0, 64, 65536, 64, 300, 32, 128, 255, 128, 0},  // volume and pan limited
  };
  for (const auto& t : cases) {
    SongBuilder b(1);
    Channel& c = b.channel(0);
    c.volume = t.volume;
    c.volumeOffset = t.offset;
    c.vol.value = t.env;
    c.fadeout = t.fadeout;
    c.panning = t.panning;
    c.pan.value = t.panEnv;
    b.song().globalVolume = t.global;
    c.flags = VolumeChanged | PanChanged;
    UpdateVoice(b.song(), c, BlankSample, b.instrument(0));
    const VoiceSlot& s = *c.slot;
    const std::string at = "volume " + std::to_string(t.volume) + " panning " + std::to_string(t.panning);
    EXPECT_EQ(s.outVolume, t.outVolume) << at;
    EXPECT_EQ(s.outPan, t.outPan) << at;
    EXPECT_EQ(s.gainRight, t.right) << at;
    EXPECT_EQ(s.gainLeft, t.left) << at;
    EXPECT_EQ(c.volume, t.volume > 64 ? 64 : t.volume) << at;
  }
}

// The output volume over seeded random factors, usual and far out of range,
// is what the plain formula with ldexp gives, halves to even included (powers
// of two come often, so that exact halves do).
TEST(SequencerOutput, VolumeAsTheFormulaGivesIt) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    std::mt19937 random(seed);
    const auto pick = [&](std::initializer_list<int32_t> edges, int32_t low, int32_t high) {
      const uint32_t way = random() % 4;
      if (way == 0) return *(edges.begin() + random() % edges.size());
      if (way == 1) return static_cast<int32_t>(1u << (random() % 17));
      return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    SongBuilder b(1);
    Channel& c = b.channel(0);
    for (int i = 0; i < 5000; ++i) {
      c.volume = std::uniform_int_distribution<int32_t>(0, 64)(random);
      c.volumeOffset = std::uniform_int_distribution<int32_t>(-8, 8)(random);
      c.vol.value = pick({0, 64, 65535, 65536, -1, -64, 1 << 20, -(1 << 20)}, -70000, 70000);
      c.fadeout = pick({0, 65535, 65536, 65537, -1}, 0, 70000);
      b.song().globalVolume = pick({0, 64, 128, 129, -1, 255}, 0, 200);
      const int32_t v = std::clamp(c.volume + c.volumeOffset, 0, 64);
      const double product = static_cast<double>(v) * c.vol.value * c.fadeout * b.song().globalVolume * 255.0;
      const int32_t want = static_cast<int32_t>(std::nearbyint(std::ldexp(product, -35)));
      c.flags = VolumeChanged;
      UpdateVoice(b.song(), c, BlankSample, b.instrument(0));
      ASSERT_EQ(c.slot->outVolume, want) << "seed " << seed << " case " << i << ": volume " << v << " envelope "
                                         << c.vol.value << " fadeout " << c.fadeout << " global "
                                         << b.song().globalVolume;
    }
  }
}

TEST(SequencerWaveforms, AutoVibrato) {
  // clang-format off
  const struct { uint8_t type; uint32_t p; int32_t value; } cases[] = {
      {0, 0, 0},    {0, 64, 64},    {0, 192, -64},  {0, 32, 45},   {0, 128, 0},
      {1, 0, 64},   {1, 127, 64},   {1, 128, -64},  {1, 255, -64},
      {2, 0, 0},    {2, 127, -64},  {2, 128, 64},   {2, 255, 0},   {2, 1, -1},
      {3, 0, 0},    {3, 128, 64},   {3, 129, -64},  {3, 255, -1},  {3, 1, 0},
      {7, 128, 64},  // types above 3 behave as 3
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(AutoVibratoValue(c.type, c.p), c.value) << "type " << int(c.type) << " position " << c.p;
  }
}

TEST(SequencerWaveforms, VibratoAndTremolo) {
  // clang-format off
  const struct { uint8_t control; uint32_t p; int32_t value; } cases[] = {
      {0, 0, 0},   {0, 16, 127}, {0, 48, -127}, {0, 8, 90},  {0, 32, 0},
      {1, 0, 0},   {1, 1, -4},   {1, 31, -124}, {1, 32, 127}, {1, 33, 124}, {1, 63, 4},
      {2, 0, 127}, {2, 31, 127}, {2, 32, -127}, {3, 63, -127},
      {4, 16, 127},  // bits 2-3 do not choose the waveform
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(WaveformValue(c.control, c.p), c.value) << "control " << int(c.control) << " position " << c.p;
  }
  for (uint8_t control = 0; control < 4; ++control) {
    for (uint32_t p = 0; p < 64; ++p) {
      const int32_t v = WaveformValue(control, p);
      EXPECT_TRUE(v >= -127 && v <= 127) << "control " << int(control) << " position " << p;
    }
  }
}

// The sine waveforms are tables; every entry is what the formula gives, at
// every position the callers pass (the high bits of a position are dropped).
TEST(SequencerWaveforms, SineTablesMatchFormula) {
  const double pi = 3.14159265358979323846;
  for (uint32_t p = 0; p < 512; ++p) {
    const double autoVibrato = std::nearbyint(64.0 * std::sin(2.0 * pi * (p & 0xFF) / 256.0));
    EXPECT_EQ(AutoVibratoValue(0, p), static_cast<int32_t>(autoVibrato)) << "position " << p;
    const double wave = std::nearbyint(127.0 * std::sin(2.0 * pi * (p & 63) / 64.0));
    for (uint8_t control : {0, 4, 8, 12}) {
      EXPECT_EQ(WaveformValue(control, p), static_cast<int32_t>(wave))
          << "control " << int(control) << " position " << p;
    }
  }
}

// Auto-vibrato with a sweep grows by autoVibrato.sweep / sweep and always asks for
// the pitch to be recomputed.
TEST(SequencerAutoVibrato, SweepTrace) {
  SongBuilder b(1);
  b.AddSample(0, 100);
  Instrument& ins = b.instrument(0);
  ins.autoVibrato.type = 1;  // square: +64 then -64
  ins.autoVibrato.depth = 8;
  ins.autoVibrato.sweep = 4;
  ins.autoVibrato.rate = 64;
  Channel& c = b.channel(0);
  const struct {
    int32_t offset, sweep, pos;
  } expect[] = {
      {0, 1, 64}, {2, 2, 128}, {-4, 3, 192}, {-6, 4, 0}, {8, 4, 64}, {8, 4, 128}, {-8, 4, 192},
  };
  for (size_t t = 0; t < std::size(expect); ++t) {
    c.pitchOffset = 0;
    c.flags = 0;
    UpdateVoice(b.song(), c, BlankSample, ins);
    EXPECT_EQ(c.pitchOffset, expect[t].offset) << "call " << t;
    EXPECT_EQ(c.autoVibrato.sweep, expect[t].sweep) << "call " << t;
    EXPECT_EQ(c.autoVibrato.pos, expect[t].pos) << "call " << t;
    EXPECT_TRUE(c.flags & PitchChanged) << "call " << t;
  }
}

}  // namespace
}  // namespace music
