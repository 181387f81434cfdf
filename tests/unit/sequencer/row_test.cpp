// ProcessRow and ProcessTick: notes, instruments, key off, fadeout, the slot
// handover, silent lookups and positions the module has no cells for.
#include <gtest/gtest.h>

#include "music/core/sequencer.h"
#include "tests/unit/sequencer/song_builder.h"
#include "tests/unit/sequencer/trace.h"

namespace music {
namespace {

using test::Collect;
using test::SameTrace;
using test::SongBuilder;

TEST(SequencerRow, InstrumentStartSetsChannel) {
  SongBuilder b(1);
  b.AddSample(0, 1000, 40, 200);
  b.Put(0, 0, 0, 49, 1);
  test::RunTick(b.song());
  const Channel& c = b.channel(0);
  EXPECT_EQ(c.note, 48);
  EXPECT_EQ(c.instrument, 0);
  EXPECT_EQ(c.volume, 40);
  EXPECT_EQ(c.panning, 200);
  EXPECT_EQ(c.vol.value, 64);
  EXPECT_EQ(c.pan.value, 32);
  EXPECT_EQ(c.fadeout, 65536);
  const VoiceSlot& s = *c.slot;
  EXPECT_EQ(s.sample, b.instrument(0).samples[0]);
  EXPECT_EQ(s.outVolume, 80);  // 127.5 x 40 / 64 = 79.69
  EXPECT_EQ(s.outPan, 200);
  EXPECT_EQ(s.gainRight, 80 * 200 / 255);
  EXPECT_EQ(s.gainLeft, 80 * 55 / 255);
}

// Without an instrument number a note restarts the sample but keeps a released
// key and its fadeout.
TEST(SequencerRow, NoteWithoutInstrumentKeepsFadeout) {
  SongBuilder b(1);
  b.AddSample(0, 1000);
  b.instrument(0).fadeout = 4096;
  b.song().speed = 2;
  b.Put(0, 0, 0, 49, 1);
  b.Put(0, 1, 0, 97, 0);
  b.Put(0, 2, 0, 50, 0);
  const auto fade = Collect(b, 6, [&] { return b.channel(0).fadeout; });
  EXPECT_TRUE(SameTrace("fadeout", fade, {65536, 65536, 61440, 57344, 53248, 49152}));
  EXPECT_EQ(b.channel(0).keyOff, 1);
  EXPECT_EQ(b.channel(0).note, 49);
}

// Key off without a volume envelope cuts the note on that tick; with one the
// envelope leaves its sustain point and the fadeout runs.
TEST(SequencerRow, KeyOffWithAndWithoutEnvelope) {
  for (const uint8_t keyCell : {uint8_t{97}, uint8_t{0}}) {
    SongBuilder b(1);
    b.AddSample(0, 1000);
    b.song().speed = 2;
    b.Put(0, 0, 0, 49, 1);
    if (keyCell == 97) {
      b.Put(0, 1, 0, 97, 0);
    } else {
      b.Put(0, 1, 0, 0, 0, 0, 0x14, 0x05);  // K05: the parameter does not matter
    }
    const auto volume = Collect(b, 4, [&] { return b.channel(0).slot->outVolume; });
    EXPECT_TRUE(SameTrace("outVolume, no envelope, key cell " + std::to_string(keyCell), volume, {128, 128, 0, 0}));
  }
  SongBuilder b(1);
  b.AddSample(0, 1000);
  Instrument& ins = b.instrument(0);
  ins.volEnv.points[0] = {0, 64};
  ins.volEnv.points[1] = {2, 64};
  ins.volEnv.points[2] = {4, 0};
  ins.volEnv.count = 3;
  ins.volEnv.type = kEnvOn | kEnvSustain;
  ins.volEnv.sustain = 1;
  ins.fadeout = 8192;
  b.song().speed = 4;
  b.Put(0, 0, 0, 49, 1);
  b.Put(0, 1, 0, 97, 0);
  const auto env = Collect(b, 8, [&] { return b.channel(0).vol.value; });
  EXPECT_TRUE(SameTrace("vol.value", env, {64, 64, 64, 64, 64, 32, 0, 0}));
  EXPECT_EQ(b.channel(0).fadeout, 65536 - 4 * 8192);
}

// A new note while the old one sounds moves the channel to the other slot; the
// old slot keeps its sample, position and step and fades out.
TEST(SequencerRow, NoteStartHandsOverToOtherSlot) {
  SongBuilder b(1);
  b.AddSample(0, 1000);
  b.song().speed = 1;
  b.Put(0, 0, 0, 49, 1);
  b.Put(0, 1, 0, 61, 1);
  test::RunTick(b.song());
  Voice& v = b.voice(0);
  Channel& c = b.channel(0);
  ASSERT_EQ(c.slot, &v.slot[0]);
  v.slot[0].position = 321;  // as if the mixer had played on
  v.slot[0].startOffset = 0;
  const VoiceSlot before = v.slot[0];
  test::RunTick(b.song());
  ASSERT_EQ(c.slot, &v.slot[1]);
  const VoiceSlot& old = v.slot[0];
  EXPECT_EQ(old.sample, before.sample);
  EXPECT_EQ(old.position, 321u);
  EXPECT_EQ(old.stepFrac, before.stepFrac);
  EXPECT_EQ(old.outVolume, 0);
  EXPECT_EQ(old.gainRight, 0);
  EXPECT_EQ(old.gainLeft, 0);
  const VoiceSlot& now = v.slot[1];
  EXPECT_EQ(now.sample, b.instrument(0).samples[0]);
  EXPECT_EQ(now.position, 0u);
  EXPECT_EQ(now.curRight, 0);
  EXPECT_EQ(now.outVolume, 128);
  EXPECT_EQ(now.stepFrac, 1496617145u);  // the new note's pitch
  EXPECT_EQ(now.outPan, before.outPan);
}

// A silent slot is reused in place; a note that maps to no sample plays
// BlankSample and still fades the old note out.
TEST(SequencerRow, SilentSlotReusedAndBlankSample) {
  SongBuilder b(1);
  b.AddSample(0, 1000);
  b.instrument(0).sampleMap[60] = 16;
  b.song().speed = 1;
  b.Put(0, 0, 0, 49, 1);
  b.Put(0, 1, 0, 61, 1);
  Voice& v = b.voice(0);
  test::RunTick(b.song());
  v.slot[0].sample = nullptr;  // the mixer reached the end of the sample
  test::RunTick(b.song());
  EXPECT_EQ(b.channel(0).slot, &v.slot[0]);
  EXPECT_EQ(v.slot[0].sample, &BlankSample);
  b.Put(0, 2, 0, 49, 1);
  b.Put(0, 3, 0, 61, 1);
  test::RunTick(b.song());
  test::RunTick(b.song());
  EXPECT_EQ(b.channel(0).slot, &v.slot[0]);
  EXPECT_EQ(v.slot[0].sample, &BlankSample);
  EXPECT_EQ(v.slot[1].outVolume, 0);
}

// Missing instruments, rows and patterns read as silence and empty cells.
TEST(SequencerRow, WhatTheModuleLacksIsSilentAndEmpty) {
  SongBuilder none(2, 1, 64, 0);
  none.Put(0, 0, 0, 49, 1);
  none.Put(0, 0, 1, 49, 0);
  test::RunTick(none.song());
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_EQ(none.channel(ch).slot->sample, &BlankSample) << "channel " << ch;
    EXPECT_EQ(none.channel(ch).slot->outVolume, 0) << "channel " << ch;
  }

  SongBuilder b(1, 2, 4);
  b.AddSample(0, 1000);
  b.Put(0, 0, 0, 49, 1);
  b.pattern(1) = Pattern{0, 0, nullptr};
  const struct {
    int32_t order, row;
    uint8_t slotNumber;
  } positions[] = {
      {0, 4, 0}, {0, 1000, 0}, {0, -1, 0}, {1, 0, 1}, {2, 0, 7}, {300, 0, 0},
  };
  for (const auto& p : positions) {
    b.song().orders[p.order < 256 && p.order >= 0 ? p.order : 0] = p.slotNumber;
    b.song().order = p.order;
    b.song().row = p.row;
    b.song().tick = 0;
    b.channel(0).flags = 0;
    ProcessRow(b.song());
    EXPECT_FALSE(b.channel(0).flags & NoteStart) << "order " << p.order << " row " << p.row;
    b.song().tick = 1;
    ProcessTick(b.song());
    b.song().orders[0] = 0;
  }
}

// With effect 3 the note and instrument columns leave the channel alone, the
// period stays and only the target moves.
TEST(SequencerRow, TonePortaKeepsNoteAndInstrument) {
  SongBuilder b(1, 1, 64, 2);
  b.AddSample(0, 1000, 64);
  b.AddSample(1, 1000, 10);
  b.song().speed = 1;
  b.Put(0, 0, 0, 49, 1);
  b.Put(0, 1, 0, 61, 2, 0, 3, 0);
  test::RunTick(b.song());
  const VoiceSlot* slot = b.channel(0).slot;
  test::RunTick(b.song());
  const Channel& c = b.channel(0);
  EXPECT_EQ(c.instrument, 0);
  EXPECT_EQ(c.note, 48);
  EXPECT_EQ(c.period, 4608);
  EXPECT_EQ(c.portaTarget, 3840);
  EXPECT_EQ(c.slot, slot);  // no note start
  EXPECT_EQ(c.volume, 64);  // the instrument start used the old sample
}

}  // namespace
}  // namespace music

namespace music {
namespace {

// Every cell a module can hold plays without leaving the channel's and the
// slot's ranges: a fixed pseudo-random song over all notes, instruments,
// volume bytes, effects and parameters, with envelopes whose point numbers and
// x positions are wrong, in both frequency tables. Run under the sanitizers
// this also shows that nothing overflows or reads outside its buffers.
TEST(SequencerRobustness, RandomCellsStayInRange) {
  for (const uint16_t table : {uint16_t{0}, uint16_t{1}}) {
    SongBuilder b(4, 2, 16, 2);
    Sample& looped = b.AddSample(0, 300, 64, 30);
    looped.loopStart = 100;
    looped.loopLength = 200;
    looped.loopType = 2;
    b.AddSample(1, 50, 200, 250);
    b.instrument(1).sampleMap[10] = 5;
    b.instrument(1).sampleMap[11] = 200;
    Instrument& odd = b.instrument(1);
    odd.volEnv.points[0] = {5, 64};
    odd.volEnv.points[1] = {2, 65535};
    odd.volEnv.points[2] = {2, 0};
    odd.volEnv.count = 40;
    odd.volEnv.type = kEnvOn | kEnvSustain | kEnvLoop;
    odd.volEnv.sustain = 30;
    odd.volEnv.loopStart = 20;
    odd.volEnv.loopEnd = 2;
    odd.panEnv.points[0] = {0, 0};
    odd.panEnv.points[1] = {1, 65535};
    odd.panEnv.count = 2;
    odd.panEnv.type = kEnvOn | kEnvLoop;
    odd.panEnv.loopEnd = 1;
    odd.fadeout = 65535;
    odd.autoVibrato.type = 9;
    odd.autoVibrato.depth = 255;
    odd.autoVibrato.rate = 255;
    odd.autoVibrato.sweep = 3;
    b.song().linearFrequencies = table != 0;
    b.song().songLength = 3;
    b.song().orders[1] = 1;
    b.song().orders[2] = 1;
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return static_cast<uint8_t>(seed >> 16);
    };
    for (int p = 0; p < 2; ++p) {
      for (int r = 0; r < 16; ++r) {
        for (int ch = 0; ch < 4; ++ch) {
          b.Put(p, r, ch, next(), next() % 4, next(), next() % 0x24, next());
        }
      }
    }
    for (int t = 0; t < 20000; ++t) {
      test::RunTick(b.song());
      for (int ch = 0; ch < 4; ++ch) {
        const Channel& c = b.channel(ch);
        ASSERT_TRUE(c.volume >= 0 && c.volume <= 64) << "tick " << t << " channel " << ch;
        ASSERT_TRUE(c.slot->outPan >= 0 && c.slot->outPan <= 255) << "tick " << t << " channel " << ch;
        ASSERT_LE(c.slot->stepWhole, 16u) << "tick " << t << " channel " << ch;
        ASSERT_TRUE(b.song().globalVolume >= 0 && b.song().globalVolume <= 64) << "tick " << t;
      }
    }
  }
}

}  // namespace
}  // namespace music
