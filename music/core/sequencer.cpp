// ProcessRow and ProcessTick: one channel's turn per tick, from the cell
// through the volume column and the effect to UpdateVoice.
#include "music/core/sequencer.h"
#include "music/core/envelope.h"
#include "music/core/voice.h"

#include "music/core/effects.h"

namespace music {

const Sample BlankSample{};

namespace {

// Stands in for instruments the module does not have: no envelopes, no
// fadeout, every sample slot empty.
const Instrument SilentInstrument{};

const Cell EmptyCell{};

constexpr uint8_t kKeyOffNote = 97;
constexpr uint8_t kEffectTonePorta = 3;
constexpr uint8_t kEffectTonePortaSlide = 5;
constexpr uint8_t kEffectTremolo = 7;
constexpr uint8_t kEffectKeyOff = 0x14;

bool IsNote(uint8_t column) { return column >= 1 && column <= kNotes; }

void ApplyFadeout(Channel& channel, const Instrument& instrument) {
  channel.fadeout -= instrument.fadeout;
  if (channel.fadeout < 0) channel.fadeout = 0;
}

// The note of a cell: the real note is added in 8 bits before the 1 comes off, so note 1
// with relative note -1 gives -1 for the period and 255 in realNote.
void TakeNote(const Module& module, Channel& channel, const Cell& cell, const Sample& sample, bool tonePorta) {
  const uint8_t sum = static_cast<uint8_t>(cell.note + static_cast<uint8_t>(sample.relativeNote));
  const int32_t real = static_cast<int32_t>(sum) - 1;
  channel.realNote = static_cast<uint8_t>(real);
  channel.notePeriod = NotePeriod(module, real, sample.finetune);
  if (!tonePorta) channel.period = channel.notePeriod;
  channel.flags |= NoteStart;
}

// An instrument start. vol.fine is left alone on purpose: a new instrument keeps the
// fine value of the old envelope until its first segment is set up
// (SequencerEnvelope.InstrumentStartKeepsFineValue).
void StartInstrument(Channel& channel, const Sample& sample) {
  channel.volume = sample.volume;
  channel.panning = sample.panning;
  channel.vol.value = 64;
  channel.pan.value = 32;
  channel.fadeout = kFadeoutFull;
  ResetNoteState(channel);
  channel.flags |= VolumeChanged | PanChanged;
}

void RowChannel(const Module& module, PlayState& play, int ch) {
  Channel& channel = play.channels[ch];
  const Cell& cell = CurrentCell(module, play, ch);
  const bool tonePorta = cell.effect == kEffectTonePorta || cell.effect == kEffectTonePortaSlide;
  if (!tonePorta) {
    if (cell.instrument >= 1) channel.instrument = static_cast<uint8_t>(cell.instrument - 1);
    if (IsNote(cell.note)) channel.note = static_cast<uint8_t>(cell.note - 1);
  }
  const ChannelLookup look = LookUp(module, channel);
  const Instrument& instrument = *look.instrument;
  const Sample& sample = *look.sample;

  channel.saved.period = channel.period;
  channel.saved.volume = channel.volume;
  channel.saved.panning = channel.panning;

  // A tremolo that ends leaves its last offset in the volume
  // (EffectTrace "7xy tremolo that stops stays").
  if (cell.effect != kEffectTremolo && channel.lastEffect == kEffectTremolo) {
    channel.volume += channel.volumeOffset;
  }
  channel.lastEffect = cell.effect;
  channel.volumeOffset = 0;
  channel.pitchOffset = 0;
  channel.flags = PitchChanged | VolumeChanged;

  if (IsNote(cell.note)) TakeNote(module, channel, cell, sample, tonePorta);
  if (cell.instrument != 0) StartInstrument(channel, sample);
  ApplyVolumeColumn(channel, cell.volume);
  if (cell.note >= kKeyOffNote || cell.effect == kEffectKeyOff) channel.keyOff = 1;

  if (instrument.volEnv.type & kEnvOn) {
    StepEnvelope(channel, instrument, Envelope::Volume);
  } else if (channel.keyOff) {
    channel.vol.value = 0;
  }
  if (instrument.panEnv.type & kEnvOn) StepEnvelope(channel, instrument, Envelope::Panning);
  if (channel.keyOff) ApplyFadeout(channel, instrument);

  EffectContext context{module, play, channel, cell, instrument, sample, look.sharedSample};
  EffectFirstTick(context);
  UpdateVoice({module, play}, channel, sample, instrument);
}

void TickChannel(const Module& module, PlayState& play, int ch) {
  Channel& channel = play.channels[ch];
  const Cell& cell = CurrentCell(module, play, ch);
  const ChannelLookup look = LookUp(module, channel);
  const Instrument& instrument = *look.instrument;
  const Sample& sample = *look.sample;

  channel.volumeOffset = 0;
  channel.pitchOffset = 0;
  channel.flags = 0;
  if (instrument.volEnv.type & kEnvOn) StepEnvelope(channel, instrument, Envelope::Volume);
  if (instrument.panEnv.type & kEnvOn) StepEnvelope(channel, instrument, Envelope::Panning);
  if (channel.keyOff) {
    ApplyFadeout(channel, instrument);
    channel.flags |= VolumeChanged;
  }
  VolumeColumnTick(channel, cell.volume);

  EffectContext context{module, play, channel, cell, instrument, sample, look.sharedSample};
  EffectTick(context);
  UpdateVoice({module, play}, channel, sample, instrument);
}

}  // namespace

void SetTempo(PlayState& play, uint32_t bpm) { play.framesPerTick = bpm == 0 ? 120000u : 120000u / bpm; }

void ResetNoteState(Channel& channel) {
  channel.vol.tick = channel.vol.point = channel.vol.slope = 0;
  channel.pan.tick = channel.pan.point = channel.pan.slope = 0;
  channel.autoVibrato.sweep = 0;
  channel.autoVibrato.pos = 0;
  channel.keyOff = 0;
  channel.vol.done = 0;
  channel.pan.done = 0;
  if ((channel.waveControl >> 4 & 0x0C) == 0) channel.tremolo.pos = 0;
  if ((channel.waveControl & 0x0C) == 0) channel.vibrato.pos = 0;
}

ChannelLookup LookUp(const Module& module, const Channel& channel) {
  const uint32_t count = module.instrumentCount;
  const Instrument* instrument = &SilentInstrument;
  if (module.instruments != nullptr && channel.instrument < count) {
    instrument = &module.instruments[channel.instrument];
  }
  // note is 0..95 whenever it came from the note column; the mask only keeps a
  // hand-made state inside the map.
  const uint8_t number = channel.note < kNotes ? instrument->sampleMap[channel.note] : 0;
  const Sample* shared = number < kInstrumentSamples ? instrument->samples[number] : nullptr;
  return ChannelLookup{instrument, shared != nullptr ? shared : &BlankSample, shared};
}

const Cell& CurrentCell(const Module& module, const PlayState& play, int ch) {
  if (module.patterns == nullptr || play.order < 0 || play.order >= 256) return EmptyCell;
  const uint8_t slot = module.orders[play.order];
  if (slot >= module.patternSlots) return EmptyCell;
  const Pattern& pattern = module.patterns[slot];
  if (play.row < 0 || play.row >= pattern.cellRows) return EmptyCell;
  const int64_t index = static_cast<int64_t>(play.row) * module.numChannels + ch;
  return pattern.cells[index];
}

void ProcessRow(Playing song) {
  song.play.jumped = 0;
  for (int ch = 0; ch < song.module.numChannels; ++ch) RowChannel(song.module, song.play, ch);
}

void ProcessTick(Playing song) {
  for (int ch = 0; ch < song.module.numChannels; ++ch) TickChannel(song.module, song.play, ch);
}

}  // namespace music
