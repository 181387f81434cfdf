// Effect E: one function per sub-command x, in a table of both ticks like the
// main effect column's.
#include "music/core/effects.h"
#include "music/core/sequencer.h"

namespace music {

namespace {

int Y(const EffectContext& e) { return e.cell.param & 0x0F; }

// --- first tick ---------------------------------------------------------

void FinePortaUp(EffectContext& e) {
  if (Y(e) != 0) e.channel.finePortaUpMem = static_cast<uint8_t>(Y(e));
  SlideBy(e.channel.period, -4 * e.channel.finePortaUpMem);
}

void FinePortaDown(EffectContext& e) {
  if (Y(e) != 0) e.channel.finePortaDownMem = static_cast<uint8_t>(Y(e));
  SlideBy(e.channel.period, 4 * e.channel.finePortaDownMem);
}

void VibratoControl(EffectContext& e) {
  e.channel.waveControl = static_cast<uint8_t>((e.channel.waveControl & 0xF0) | Y(e));
}

void TremoloControl(EffectContext& e) {
  e.channel.waveControl = static_cast<uint8_t>((e.channel.waveControl & 0x0F) | Y(e) << 4);
}

// Writes the module's Sample record (its one mutable field), so every later
// note of this sample on any channel plays with it. The finetune becomes y itself, not a signed nibble
// (ExtendedEffect.E5SetsFinetuneToY). BlankSample is never written.
void SetFinetune(EffectContext& e) {
  if (e.sharedSample != nullptr) e.sharedSample->finetune = static_cast<int8_t>(Y(e));
}

void PatternLoop(EffectContext& e) {
  Channel& c = e.channel;
  if (Y(e) == 0) {
    c.loopRow = static_cast<uint32_t>(e.play.row);
    return;
  }
  if (c.loopCount == 0) {
    c.loopCount = static_cast<uint8_t>(Y(e));
    e.play.pendingRow = static_cast<int32_t>(c.loopRow);
  } else {
    c.loopCount -= 1;
    if (c.loopCount != 0) e.play.pendingRow = static_cast<int32_t>(c.loopRow);
  }
}

void SetPanning(EffectContext& e) {
  e.channel.panning = 16 * Y(e);
  e.channel.flags |= PanChanged;
}

// EA and EB share one signed memory: EA stores -y, and both subtract it
// (EffectTrace "EA2 then EB0").
void FineVolumeUp(EffectContext& e) {
  if (Y(e) != 0) e.channel.fineVolSlideMem = static_cast<int8_t>(-Y(e));
  e.channel.volume -= e.channel.fineVolSlideMem;
}

void FineVolumeDown(EffectContext& e) {
  if (Y(e) != 0) e.channel.fineVolSlideMem = static_cast<int8_t>(Y(e));
  e.channel.volume -= e.channel.fineVolSlideMem;
}

// Nothing of the row reaches the slot until the delayed start.
void NoteDelayFirst(EffectContext& e) {
  Channel& c = e.channel;
  c.period = c.saved.period;
  c.volume = c.saved.volume;
  c.panning = c.saved.panning;
  c.flags = 0;
}

void PatternDelay(EffectContext& e) { e.play.extraTicks = Y(e) * e.play.speed; }

// --- other ticks --------------------------------------------------------

void Retrigger(EffectContext& e) {
  if (Y(e) == 0 || e.play.tick % static_cast<uint32_t>(Y(e)) != 0) return;
  e.channel.flags |= NoteStart | PitchChanged | VolumeChanged;
}

void NoteCut(EffectContext& e) {
  if (e.play.tick != static_cast<uint32_t>(Y(e))) return;
  e.channel.volume = 0;
  e.channel.flags |= VolumeChanged;
}

// The delayed start resets less than an instrument start: the panning stays,
// and the envelope value becomes 64 only if it was above 9
// (ExtendedEffect.NoteDelayEnvelopeQuirk).
void DelayedNoteStart(EffectContext& e) {
  Channel& c = e.channel;
  c.fadeout = kFadeoutFull;
  c.volume = e.sample.volume;
  c.vol.value = c.vol.value > 9 ? 64 : 0;
  ResetNoteState(c);
  c.period = c.notePeriod;
  c.flags |= NoteStart | PitchChanged | VolumeChanged;
  ApplyVolumeColumn(c, e.cell.volume);
}

void NoteDelayTick(EffectContext& e) {
  if (e.play.tick == static_cast<uint32_t>(Y(e))) {
    DelayedNoteStart(e);
  } else {
    e.channel.flags = 0;
  }
}

// Each E effect by the parameter's high nibble: what its first tick does and
// what the ticks after it do.
constexpr EffectSlots kExtended[16] = {
    {nullptr, nullptr},               // E0
    {FinePortaUp, nullptr},           // E1 fine portamento up
    {FinePortaDown, nullptr},         // E2 fine portamento down
    {nullptr, nullptr},               // E3 glissando control, ignored
    {VibratoControl, nullptr},        // E4 vibrato control
    {SetFinetune, nullptr},           // E5 set finetune
    {PatternLoop, nullptr},           // E6 pattern loop
    {TremoloControl, nullptr},        // E7 tremolo control
    {SetPanning, nullptr},            // E8 set panning
    {nullptr, Retrigger},             // E9 retrigger
    {FineVolumeUp, nullptr},          // EA fine volume up
    {FineVolumeDown, nullptr},        // EB fine volume down
    {nullptr, NoteCut},               // EC note cut
    {NoteDelayFirst, NoteDelayTick},  // ED note delay
    {PatternDelay, nullptr},          // EE pattern delay
    {nullptr, nullptr},               // EF
};

}  // namespace

void ExtendedFirstTick(EffectContext& context) {
  const EffectSlots::Action fn = kExtended[context.cell.param >> 4].firstTick;
  if (fn != nullptr) fn(context);
}

void ExtendedTick(EffectContext& context) {
  const EffectSlots::Action fn = kExtended[context.cell.param >> 4].otherTicks;
  if (fn != nullptr) fn(context);
}

}  // namespace music
