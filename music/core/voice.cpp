// UpdateVoice and the pitch side of the sequencer: periods, frequencies,
// 32.32 steps, auto-vibrato, output volume and panning of a slot.
#include <cmath>
#include <cstdlib>

#include "music/core/sequencer.h"
#include "music/core/voice.h"

namespace music {

namespace {

constexpr uint32_t kMinFrequency = 100;
constexpr uint32_t kMaxFrequency = 768000;

int32_t Clamp(int64_t value, int32_t low, int32_t high) {
  return static_cast<int32_t>(value < low ? low : value > high ? high : value);
}

// floor(a / 2^k): an arithmetic shift, which C++20 defines for negative a.
// (A 64-bit division would cost patcher.exe the library's routine for it.)
int64_t FloorShift(int64_t a, int k) { return a >> k; }

// round(13.375 x 2^((132 - k) / 12)), in double so that the rounding does not
// depend on the float library.
// Notes far outside the module's range are capped so the conversion stays
// defined.
int32_t AmigaBase(int32_t k) {
  const double base = std::nearbyint(13.375 * std::exp2((132.0 - k) / 12.0));
  return base < 1e8 ? static_cast<int32_t>(base) : 100000000;
}

// The frequency in Hz of period + offset, or 0 when the sum is 0 (the step
// then stays as it is).
uint32_t Frequency(const Module& module, int32_t period, int32_t offset) {
  const int64_t sum = static_cast<int64_t>(period) + offset;
  if (sum == 0) return 0;
  double f;
  if (module.linearFrequencies) {
    const int64_t exponent = 4608 - static_cast<int64_t>(period) + offset;
    f = std::nearbyint(8363.0 * std::exp2(static_cast<double>(exponent) / 768.0));
  } else {
    f = static_cast<double>(14317056 / sum);  // trunc toward zero
  }
  return LimitFrequency(f);
}

// Frequency of the channel's period and pitch offset. Auto-vibrato asks for
// it every tick, mostly with the inputs of the tick before: those get the
// result kept from then.
uint32_t ChannelFrequency(const Module& module, Channel& channel) {
  FrequencyCache& cache = channel.freqCache;
  if (channel.period != cache.period || channel.pitchOffset != cache.offset ||
      module.linearFrequencies != cache.linear) {
    cache = {channel.period, channel.pitchOffset, Frequency(module, channel.period, channel.pitchOffset),
             module.linearFrequencies};
  }
  return cache.frequency;
}

// nearbyint(64 sin(2 pi p / 256)) for p = 0..255, kept as a table so that
// no tick calls the float library (SequencerWaveforms.SineTablesMatchFormula).
// clang-format off
constexpr int8_t kAutoVibratoSine[256] = {
      0,   2,   3,   5,   6,   8,   9,  11,  12,  14,  16,  17,  19,  20,  22,  23,
     24,  26,  27,  29,  30,  32,  33,  34,  36,  37,  38,  39,  41,  42,  43,  44,
     45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  56,  57,  58,  59,
     59,  60,  60,  61,  61,  62,  62,  62,  63,  63,  63,  64,  64,  64,  64,  64,
     64,  64,  64,  64,  64,  64,  63,  63,  63,  62,  62,  62,  61,  61,  60,  60,
     59,  59,  58,  57,  56,  56,  55,  54,  53,  52,  51,  50,  49,  48,  47,  46,
     45,  44,  43,  42,  41,  39,  38,  37,  36,  34,  33,  32,  30,  29,  27,  26,
     24,  23,  22,  20,  19,  17,  16,  14,  12,  11,   9,   8,   6,   5,   3,   2,
      0,  -2,  -3,  -5,  -6,  -8,  -9, -11, -12, -14, -16, -17, -19, -20, -22, -23,
    -24, -26, -27, -29, -30, -32, -33, -34, -36, -37, -38, -39, -41, -42, -43, -44,
    -45, -46, -47, -48, -49, -50, -51, -52, -53, -54, -55, -56, -56, -57, -58, -59,
    -59, -60, -60, -61, -61, -62, -62, -62, -63, -63, -63, -64, -64, -64, -64, -64,
    -64, -64, -64, -64, -64, -64, -63, -63, -63, -62, -62, -62, -61, -61, -60, -60,
    -59, -59, -58, -57, -56, -56, -55, -54, -53, -52, -51, -50, -49, -48, -47, -46,
    -45, -44, -43, -42, -41, -39, -38, -37, -36, -34, -33, -32, -30, -29, -27, -26,
    -24, -23, -22, -20, -19, -17, -16, -14, -12, -11,  -9,  -8,  -6,  -5,  -3,  -2,
};
// clang-format on

void AutoVibrato(Channel& channel, const Instrument& instrument) {
  int64_t value = AutoVibratoValue(instrument.autoVibrato.type, static_cast<uint32_t>(channel.autoVibrato.pos) & 0xFF);
  value *= instrument.autoVibrato.depth;
  if (instrument.autoVibrato.sweep != 0) value = value * channel.autoVibrato.sweep / instrument.autoVibrato.sweep;
  channel.pitchOffset += static_cast<int32_t>(value >> 6);
  const int32_t sweep = channel.autoVibrato.sweep + 1;
  channel.autoVibrato.sweep = sweep < instrument.autoVibrato.sweep ? sweep : instrument.autoVibrato.sweep;
  channel.flags |= PitchChanged;
  channel.autoVibrato.pos += instrument.autoVibrato.rate;
  if (channel.autoVibrato.pos >= 256) channel.autoVibrato.pos -= 256;
}

VoiceSlot& OtherSlot(PlayState& play, Channel& channel) {
  Voice& voice = play.voices[&channel - play.channels];
  return channel.slot == &voice.slot[0] ? voice.slot[1] : voice.slot[0];
}

// A note start while the slot still sounds moves the channel to its other
// slot; the one left behind fades out from where it is.
void StartNote(PlayState& play, Channel& channel, const Sample& sample) {
  if (channel.slot->sample != nullptr) {
    VoiceSlot& old = *channel.slot;
    VoiceSlot& next = OtherSlot(play, channel);
    static_cast<SlotHandover&>(next) = old;
    old.outVolume = 0;
    old.gainRight = 0;
    old.gainLeft = 0;
    channel.slot = &next;
  }
  VoiceSlot& slot = *channel.slot;
  slot.sample = &sample;
  slot.positionFrac = 0;
  slot.curRight = 0;
  slot.curLeft = 0;
  slot.rampLeft = 0;
  slot.backward = 0;
  slot.position = slot.startOffset;
  slot.startOffset = 0;
}

void SetGains(VoiceSlot& slot) {
  slot.gainRight = static_cast<int32_t>(static_cast<int64_t>(slot.outVolume) * slot.outPan / 255);
  slot.gainLeft = static_cast<int32_t>(static_cast<int64_t>(slot.outVolume) * (255 - slot.outPan) / 255);
}

// round(v x envelope x fadeout x global x 255 / 2^35): the product stays below
// 2^53, so the double holds it exactly and nearbyint rounds halves to even.
// Multiplying by 2^-35 is exact here as ldexp is (the product is 0 or at
// least 1 in magnitude, never close to the subnormals), and needs no call.
int32_t OutputVolume(const PlayState& play, const Channel& channel) {
  const int32_t v = Clamp(static_cast<int64_t>(channel.volume) + channel.volumeOffset, 0, 64);
  const double product = static_cast<double>(v) * channel.vol.value * channel.fadeout * play.globalVolume * 255.0;
  return static_cast<int32_t>(std::nearbyint(product * 0x1p-35));
}

int32_t OutputPan(const Channel& channel) {
  const int64_t distance = std::llabs(static_cast<int64_t>(channel.panning) - 128);
  const int64_t swing = FloorShift(128 - distance, 5);
  return Clamp(channel.panning + (static_cast<int64_t>(channel.pan.value) - 32) * swing, 0, 255);
}

}  // namespace

uint32_t LimitFrequency(double frequency) {
  if (!(frequency >= kMinFrequency && frequency <= kMaxFrequency)) return kMinFrequency;
  return static_cast<uint32_t>(frequency);
}

int32_t AmigaPeriod(int32_t note, int32_t finetune) {
  const int32_t base = AmigaBase(note);
  const int32_t neighbour = finetune >= 0 ? AmigaBase(note + 1) - base : base - AmigaBase(note - 1);
  // C++ division truncates toward zero.
  return base + static_cast<int32_t>(static_cast<int64_t>(finetune) * neighbour / 128);
}

int32_t NotePeriod(const Module& module, int32_t realNote, int32_t finetune) {
  if (module.linearFrequencies) return 7680 - 64 * realNote - finetune / 2;
  return AmigaPeriod(realNote, finetune);
}

void SetStep(VoiceSlot& slot, uint32_t frequency) {
  const uint64_t whole = frequency / kOutputRate;
  const uint64_t rest = frequency % kOutputRate;
  slot.stepWhole = static_cast<uint32_t>(whole);
  slot.stepFrac = static_cast<uint32_t>(((rest << 32) + whole) / kOutputRate);
}

int32_t AutoVibratoValue(uint8_t type, uint32_t position) {
  const int32_t p = static_cast<int32_t>(position & 0xFF);
  switch (type) {
    case 0: return kAutoVibratoSine[p];
    case 1: return p < 128 ? 64 : -64;
    case 2: return static_cast<int32_t>(FloorShift(128 - ((p + 128) & 0xFF), 1));
    default: return static_cast<int32_t>(FloorShift(128 - ((128 - p) & 0xFF), 1));
  }
}

void UpdateVoice(Playing song, Channel& channel, const Sample& sample, const Instrument& instrument) {
  AutoVibrato(channel, instrument);
  if (channel.flags & NoteStart) StartNote(song.play, channel, sample);
  channel.volume = Clamp(channel.volume, 0, 64);
  VoiceSlot& slot = *channel.slot;
  if (channel.flags & VolumeChanged) slot.outVolume = OutputVolume(song.play, channel);
  if (channel.flags & PanChanged) slot.outPan = OutputPan(channel);
  if (channel.flags & (VolumeChanged | PanChanged)) SetGains(slot);
  if (channel.flags & PitchChanged) {
    const uint32_t f = ChannelFrequency(song.module, channel);
    if (f != 0) SetStep(slot, f);
  }
}

}  // namespace music
