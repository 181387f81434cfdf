// The steps that the volume column and the effect column share: vibrato,
// tremolo, tone portamento, tremor and the volume slide.
#include "music/core/column_steps.h"

namespace music {

namespace {

// nearbyint(127 sin(2 pi p / 64)) for p = 0..63: a table, so that vibrato
// and tremolo ticks do not call the float library
// (SequencerWaveforms.SineTablesMatchFormula).
// clang-format off
constexpr int8_t kSine[64] = {
       0,   12,   25,   37,   49,   60,   71,   81,   90,   98,  106,  112,  117,  122,  125,  126,
     127,  126,  125,  122,  117,  112,  106,   98,   90,   81,   71,   60,   49,   37,   25,   12,
       0,  -12,  -25,  -37,  -49,  -60,  -71,  -81,  -90,  -98, -106, -112, -117, -122, -125, -126,
    -127, -126, -125, -122, -117, -112, -106,  -98,  -90,  -81,  -71,  -60,  -49,  -37,  -25,  -12,
};
// clang-format on

int32_t FloorDiv(int32_t a, int32_t b) {
  const int32_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

int32_t WaveformValue(uint8_t control, uint32_t position) {
  const int32_t p = static_cast<int32_t>(position & 63);
  switch (control & 3) {
    case 0: return kSine[p];
    case 1: return p < 32 ? -4 * p : (256 - 4 * p < 127 ? 256 - 4 * p : 127);
    default: return p < 32 ? 127 : -127;
  }
}

void StepVibrato(Channel& c) {
  const int32_t value = WaveformValue(c.waveControl & 0x0F, c.vibrato.pos);
  c.vibrato.pos = static_cast<uint8_t>((c.vibrato.pos + c.vibrato.speed) & 63);
  c.pitchOffset = FloorDiv(value * static_cast<int8_t>(c.vibrato.depth), 64);
  c.flags |= PitchChanged;
}

void StepTremolo(Channel& c) {
  const int32_t value = WaveformValue(c.waveControl >> 4, c.tremolo.pos);
  c.tremolo.pos = static_cast<uint8_t>((c.tremolo.pos + c.tremolo.speed) & 63);
  c.volumeOffset = FloorDiv(value * static_cast<int8_t>(c.tremolo.depth), 32);
  c.flags |= VolumeChanged;
}

void StepTonePorta(Channel& c) {
  c.flags |= PitchChanged;
  const int32_t step = 4 * c.portaSpeed;
  if (c.period > c.portaTarget) {
    c.period = c.period - step < c.portaTarget ? c.portaTarget : c.period - step;
  } else {
    c.period = c.period + step > c.portaTarget ? c.portaTarget : c.period + step;
  }
}

// The counter is 8-bit and carries on across rows and notes
// (EffectTrace "T23"). A volume-column slide of the same cell can take the
// volume below 0 before this step; UpdateVoice raises it to 0 before adding
// the offset, so the offset cancels no more than the volume that will sound,
// and the off ticks stay silent (EffectTrace "T01 off below volume 0").
void StepTremor(Channel& c) {
  c.flags |= VolumeChanged;
  if (c.tremor.count > c.tremor.on) c.volumeOffset = c.volume > 0 ? -c.volume : 0;
  if (c.tremor.count > c.tremor.on + c.tremor.off) {
    c.tremor.count = 0;
  } else {
    c.tremor.count = static_cast<uint8_t>(c.tremor.count + 1);
  }
}

void VolumeSlide(Channel& c) {
  const int x = c.volSlideMem >> 4;
  const int y = c.volSlideMem & 0x0F;
  if (x != 0) {
    c.volume += x;
  } else {
    c.volume -= y;
  }
  c.flags |= VolumeChanged;
}

}  // namespace music
