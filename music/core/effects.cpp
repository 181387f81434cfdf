// The effect column: one function per effect and per E sub-effect, dispatched
// through one table of both ticks per effect.
#include "music/core/effects.h"
#include "music/core/column_steps.h"

#include "music/core/envelope.h"
#include "music/core/sequencer.h"
#include "music/core/voice.h"

namespace music {

namespace {

int X(const EffectContext& e) { return e.cell.param >> 4; }
int Y(const EffectContext& e) { return e.cell.param & 0x0F; }

void SetMemory(uint8_t& memory, uint8_t param) {
  if (param != 0) memory = param;
}

void ClearFlag(Channel& c, uint8_t flag) { c.flags &= static_cast<uint8_t>(~flag); }

// --- first tick ---------------------------------------------------------

void PortaUpFirst(EffectContext& e) { SetMemory(e.channel.portaUpMem, e.cell.param); }
void PortaDownFirst(EffectContext& e) { SetMemory(e.channel.portaDownMem, e.cell.param); }

void TonePortaFirst(EffectContext& e) {
  SetMemory(e.channel.portaSpeed, e.cell.param);
  e.channel.portaTarget = e.channel.notePeriod;
  ClearFlag(e.channel, NoteStart | PitchChanged);
}

void VibratoFirst(EffectContext& e) {
  if (X(e) != 0) e.channel.vibrato.speed = static_cast<uint8_t>(X(e));
  if (Y(e) != 0) e.channel.vibrato.depth = static_cast<uint8_t>(Y(e));
  StepVibrato(e.channel);
}

void TonePortaSlideFirst(EffectContext& e) {
  SetMemory(e.channel.volSlideMem, e.cell.param);
  e.channel.portaTarget = e.channel.notePeriod;
  ClearFlag(e.channel, NoteStart | PitchChanged);
}

void VibratoSlideFirst(EffectContext& e) {
  SetMemory(e.channel.volSlideMem, e.cell.param);
  StepVibrato(e.channel);
}

void TremoloFirst(EffectContext& e) {
  if (X(e) != 0) e.channel.tremolo.speed = static_cast<uint8_t>(X(e));
  if (Y(e) != 0) e.channel.tremolo.depth = static_cast<uint8_t>(Y(e));
}

void SetPanningFirst(EffectContext& e) {
  e.channel.panning = e.cell.param;
  e.channel.flags |= PanChanged;
}

// An offset past the sample's end starts no note; a note still sounding goes
// back to its first frame (EffectRow.SampleOffsetPastEnd).
void SampleOffsetFirst(EffectContext& e) {
  if (e.cell.param != 0) e.channel.offsetMemory = static_cast<uint32_t>(e.cell.param) * 256;
  VoiceSlot& slot = *e.channel.slot;
  const uint64_t end = static_cast<uint64_t>(e.sample.loopStart) + e.sample.loopLength;
  if (e.channel.offsetMemory < end) {
    slot.startOffset = e.channel.offsetMemory;
  } else {
    ClearFlag(e.channel, NoteStart);
    slot.position = 0;
    slot.positionFrac = 0;
    slot.startOffset = 0;
  }
}

void VolumeSlideFirst(EffectContext& e) { SetMemory(e.channel.volSlideMem, e.cell.param); }

// A jump to an order past the song goes to order 0, not to the restart
// position. jumped lets a later D of the same row keep this order.
void PositionJumpFirst(EffectContext& e) {
  e.play.pendingRow = 0;
  e.play.pendingOrder = e.cell.param < e.module.songLength ? e.cell.param : 0;
  e.play.jumped = 1;
}

void SetVolumeFirst(EffectContext& e) { e.channel.volume = e.cell.param; }

// The digits are not checked: D3F asks for row 45. A row the pattern lacks
// plays as an empty row (see sequencer.h).
void PatternBreakFirst(EffectContext& e) {
  e.play.pendingRow = 10 * X(e) + Y(e);
  if (!e.play.jumped) {
    const int32_t next = e.play.order + 1;
    e.play.pendingOrder = next < e.module.songLength ? next : 0;
  }
}

void SpeedFirst(EffectContext& e) {
  if (e.cell.param < 32) {
    e.play.speed = e.cell.param;
  } else {
    SetTempo(e.play, e.cell.param);
  }
}

void GlobalVolumeFirst(EffectContext& e) { e.play.globalVolume = e.cell.param < 64 ? e.cell.param : 64; }

void GlobalSlideFirst(EffectContext& e) {
  if (e.cell.param != 0) e.play.globalSlideMemory = e.cell.param;
}

void EnvelopePositionFirst(EffectContext& e) { SetEnvelopePosition(e.channel, e.instrument, e.cell.param); }

void PanSlideFirst(EffectContext& e) {
  SetMemory(e.channel.panSlideMem, e.cell.param);
  e.channel.flags |= PanChanged;
}

void RetrigFirst(EffectContext& e) {
  if (e.cell.param == 0) return;
  e.channel.retrigVolCode = static_cast<uint8_t>(X(e));
  e.channel.retrigInterval = static_cast<uint8_t>(Y(e));
}

void TremorFirst(EffectContext& e) {
  if (e.cell.param != 0) {
    e.channel.tremor.on = static_cast<uint8_t>(X(e));
    e.channel.tremor.off = static_cast<uint8_t>(Y(e));
  }
  StepTremor(e.channel);
}

void ExtraFinePortaFirst(EffectContext& e) {
  Channel& c = e.channel;
  if (X(e) == 1) {
    if (Y(e) != 0) c.xfineUpMem = static_cast<uint8_t>(Y(e));
    SlideBy(c.period, -c.xfineUpMem);
  } else if (X(e) == 2) {
    if (Y(e) != 0) c.xfineDownMem = static_cast<uint8_t>(Y(e));
    SlideBy(c.period, c.xfineDownMem);
  }
}

// --- other ticks --------------------------------------------------------

void ArpeggioTick(EffectContext& e) {
  if (e.cell.param == 0) return;
  const uint32_t phase = e.play.tick % 3;
  const int semitones = phase == 1 ? X(e) : phase == 2 ? Y(e) : 0;
  Channel& c = e.channel;
  if (e.module.linearFrequencies) {
    c.pitchOffset = 64 * semitones;
  } else {
    // A period difference, so the arpeggio rises in the Amiga table too.
    c.pitchOffset = AmigaPeriod(c.realNote + semitones, e.sample.finetune) - AmigaPeriod(c.realNote, e.sample.finetune);
  }
  c.flags |= PitchChanged;
}

void PortaUpTick(EffectContext& e) {
  Channel& c = e.channel;
  SlideBy(c.period, -4 * c.portaUpMem);
  if (c.period < 56) c.period = 56;
  c.pitchOffset = 0;
  c.flags |= PitchChanged;
}

void PortaDownTick(EffectContext& e) {
  Channel& c = e.channel;
  SlideBy(c.period, 4 * c.portaDownMem);
  c.pitchOffset = 0;
  c.flags |= PitchChanged;
}

void TonePortaTick(EffectContext& e) { StepTonePorta(e.channel); }
void VibratoTick(EffectContext& e) { StepVibrato(e.channel); }
void TonePortaSlideTick(EffectContext& e) {
  StepTonePorta(e.channel);
  VolumeSlide(e.channel);
}
void VibratoSlideTick(EffectContext& e) {
  StepVibrato(e.channel);
  VolumeSlide(e.channel);
}
void TremoloTick(EffectContext& e) { StepTremolo(e.channel); }
void VolumeSlideTick(EffectContext& e) { VolumeSlide(e.channel); }

void GlobalSlideTick(EffectContext& e) {
  const int memory = e.play.globalSlideMemory;
  int32_t& global = e.play.globalVolume;
  if (memory >> 4) {
    global += memory >> 4;
    if (global > 64) global = 64;
  } else {
    global -= memory & 0x0F;
    if (global < 0) global = 0;
  }
}

void PanSlideTick(EffectContext& e) {
  Channel& c = e.channel;
  if (c.panSlideMem >> 4) {
    c.panning += c.panSlideMem >> 4;
    if (c.panning > 255) c.panning = 255;
  } else {
    c.panning -= c.panSlideMem & 0x0F;
    if (c.panning < 0) c.panning = 0;
  }
  c.flags |= PanChanged;
}

int32_t RetrigVolume(uint8_t code, int32_t volume) {
  switch (code) {
    case 1: return volume - 1;
    case 2: return volume - 2;
    case 3: return volume - 4;
    case 4: return volume - 8;
    case 5: return volume - 16;
    case 6: return 2 * volume / 3;  // trunc
    case 7: return volume >> 1;     // floor
    case 9: return volume + 1;
    case 10: return volume + 2;
    case 11: return volume + 4;
    case 12: return volume + 8;
    case 13: return volume + 16;
    case 14: return (3 * volume) >> 1;
    case 15: return 2 * volume;
    default: return volume;
  }
}

void RetrigTick(EffectContext& e) {
  Channel& c = e.channel;
  if (c.retrigInterval == 0 || e.play.tick % c.retrigInterval != 0) return;
  c.flags |= NoteStart;
  if (c.retrigVolCode != 0) {
    c.flags |= VolumeChanged;
    c.volume = RetrigVolume(c.retrigVolCode, c.volume);
  }
}

void TremorTick(EffectContext& e) { StepTremor(e.channel); }

}  // namespace

namespace {

// Each effect by its letter: what its first tick does and what the ticks after
// it do; unused letters do nothing.
constexpr EffectSlots kEffects[0x22] = {
    {nullptr, ArpeggioTick},                    // 0 arpeggio
    {PortaUpFirst, PortaUpTick},                // 1 portamento up
    {PortaDownFirst, PortaDownTick},            // 2 portamento down
    {TonePortaFirst, TonePortaTick},            // 3 tone portamento
    {VibratoFirst, VibratoTick},                // 4 vibrato
    {TonePortaSlideFirst, TonePortaSlideTick},  // 5 tone portamento + volume slide
    {VibratoSlideFirst, VibratoSlideTick},      // 6 vibrato + volume slide
    {TremoloFirst, TremoloTick},                // 7 tremolo
    {SetPanningFirst, nullptr},                 // 8 set panning
    {SampleOffsetFirst, nullptr},               // 9 sample offset
    {VolumeSlideFirst, VolumeSlideTick},        // A volume slide
    {PositionJumpFirst, nullptr},               // B position jump
    {SetVolumeFirst, nullptr},                  // C set volume
    {PatternBreakFirst, nullptr},               // D pattern break
    {ExtendedFirstTick, ExtendedTick},          // E extended, by the parameter's high nibble
    {SpeedFirst, nullptr},                      // F speed / BPM
    {GlobalVolumeFirst, nullptr},               // G global volume
    {GlobalSlideFirst, GlobalSlideTick},        // H global volume slide
    {nullptr, nullptr},                         // I
    {nullptr, nullptr},                         // J
    {nullptr, nullptr},                         // K key off, taken by the row itself
    {EnvelopePositionFirst, nullptr},           // L envelope position
    {nullptr, nullptr},                         // M
    {nullptr, nullptr},                         // N
    {nullptr, nullptr},                         // O
    {PanSlideFirst, PanSlideTick},              // P panning slide
    {nullptr, nullptr},                         // Q
    {RetrigFirst, RetrigTick},                  // R multi retrig
    {nullptr, nullptr},                         // S
    {TremorFirst, TremorTick},                  // T tremor
    {nullptr, nullptr},                         // U
    {nullptr, nullptr},                         // V
    {nullptr, nullptr},                         // W
    {ExtraFinePortaFirst, nullptr},             // X extra fine portamento
};

}  // namespace

void EffectFirstTick(EffectContext& context) {
  const uint8_t effect = context.cell.effect;
  if (effect < sizeof kEffects / sizeof kEffects[0] && kEffects[effect].firstTick != nullptr) {
    kEffects[effect].firstTick(context);
  }
}

void EffectTick(EffectContext& context) {
  const uint8_t effect = context.cell.effect;
  if (effect < sizeof kEffects / sizeof kEffects[0] && kEffects[effect].otherTicks != nullptr) {
    kEffects[effect].otherTicks(context);
  }
}

}  // namespace music
