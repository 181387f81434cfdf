// The volume column: a first-tick and a per-tick action for each high nibble.
#include "music/core/column_steps.h"
#include "music/core/effects.h"

namespace music {

namespace {

using VolumeFn = void (*)(Channel&, uint8_t);

void Nothing(Channel&, uint8_t) {}

// 0x10..0x50; within the 0x5y row only 0x50 sets a volume.
void SetVolume(Channel& c, uint8_t b) {
  if (b <= 0x50) c.volume = b - 0x10;
}
void SlideDown(Channel& c, uint8_t b) { c.volume -= b & 0x0F; }
void SlideUp(Channel& c, uint8_t b) { c.volume += b & 0x0F; }
void SlideDownTick(Channel& c, uint8_t b) {
  SlideDown(c, b);
  c.flags |= VolumeChanged;
}
void SlideUpTick(Channel& c, uint8_t b) {
  SlideUp(c, b);
  c.flags |= VolumeChanged;
}
void VibratoSpeed(Channel& c, uint8_t b) { c.vibrato.speed = b & 0x0F; }
void VibratoDepth(Channel& c, uint8_t b) { c.vibrato.depth = b & 0x0F; }
void VibratoTick(Channel& c, uint8_t b) {
  VibratoDepth(c, b);
  StepVibrato(c);
}
void SetPanning(Channel& c, uint8_t b) {
  c.panning = 16 * (b & 0x0F);
  c.flags |= PanChanged;
}
void PanLeft(Channel& c, uint8_t b) {
  SlideBy(c.panning, -(b & 0x0F));
  c.flags |= PanChanged;
}
void PanRight(Channel& c, uint8_t b) {
  SlideBy(c.panning, b & 0x0F);
  c.flags |= PanChanged;
}
// The note of the same cell has already set period in ProcessRow, so a note
// with this command jumps there at once without a restart
// (EffectTrace "0xF1 with a note").
void TonePorta(Channel& c, uint8_t b) {
  if (b & 0x0F) c.portaSpeed = static_cast<uint8_t>(16 * (b & 0x0F));
  c.flags &= static_cast<uint8_t>(~NoteStart);
  c.portaTarget = c.notePeriod;
}
void TonePortaTick(Channel& c, uint8_t) { StepTonePorta(c); }

// Indexed by the high nibble of the volume byte.
// clang-format off
constexpr VolumeFn kFirstTick[16] = {
    Nothing,    SetVolume,  SetVolume, SetVolume, SetVolume,    SetVolume, SlideDown, SlideUp,
    SlideDown,  SlideUp,    VibratoSpeed, VibratoDepth, SetPanning, PanLeft, PanRight, TonePorta,
};
// clang-format on
// clang-format off
constexpr VolumeFn kOtherTicks[16] = {
    Nothing, Nothing, Nothing, Nothing, Nothing,     Nothing, SlideDownTick, SlideUpTick,
    Nothing, Nothing, Nothing, VibratoTick, Nothing, PanLeft, PanRight,      TonePortaTick,
};
// clang-format on

}  // namespace

void ApplyVolumeColumn(Channel& channel, uint8_t volume) { kFirstTick[volume >> 4](channel, volume); }

void VolumeColumnTick(Channel& channel, uint8_t volume) { kOtherTicks[volume >> 4](channel, volume); }

}  // namespace music
