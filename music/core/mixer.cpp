// MixVoices: linear-interpolating resampler with gain ramps and loops.
//
// Each slot is mixed in segments that end at the next loop or sample boundary,
// at the end of a ramp, or at the end of the call, so the inner loops test
// nothing but their frame count. The segment length comes from values shifted
// right by 8 bits; a segment can therefore stop a fraction of a frame short of
// its boundary, which the sample's zero frames in front of the data absorb.
#include "music/core/mixer.h"

#include <cmath>
#include <cstdint>

#include "music/core/mix_kernel.h"

namespace music {

namespace {

constexpr int16_t kRampFrames = 139;
constexpr float kRampFactor = 1.0f / 35445.0f;  // 1 / (139 x 255)
constexpr uint32_t kZeroStepDivisor = 97391;
constexpr int64_t kOne = int64_t{1} << 32;
// Readable frames around the data: a segment may only start where it can read
// its frame and the next without leaving them.
constexpr int64_t kReadableFront = -static_cast<int64_t>(kSampleFrontFrames);
constexpr int64_t kReadableBack = kSampleBackFrames;

// The 32.32 position of a slot as one signed value; the whole part may be -1
// or -2 just in front of the data.
int64_t Position(const VoiceSlot& v) {
  return static_cast<int64_t>(static_cast<int32_t>(v.position)) * kOne + v.positionFrac;
}
void SetPosition(VoiceSlot& v, int64_t p) {
  v.position = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
  v.positionFrac = static_cast<uint32_t>(p);
}

// The inner loop: AVX2 where the processor has it (natively), SSE2 elsewhere,
// and in a build for size (the win32 one, for patcher.exe) SSE2 for steady
// gains only; plain C++ frame by frame without SSE2. All give the same bits
// (see mix_kernel.h).
#if defined(MUSIC_MIX_AVX2)
using Kernel = int64_t (*)(Stretch&, float*, int);
const Kernel kMixStretch = __builtin_cpu_supports("avx2") ? MixStretchAvx2 : MixStretch<Sse2Lanes>;
#elif !defined(MUSIC_SSE2)
constexpr auto kMixStretch = MixStretchFrames;  // a target without SSE2, or a plain build
#elif defined(MUSIC_MIX_FRAMES)
constexpr auto kMixStretch = MixStretchSteadyRounds;
#else
constexpr auto kMixStretch = MixStretch<Sse2Lanes>;
#endif

// The position after m >= 1 frames of a slot that adds nothing: the closed
// form of the frame-by-frame advance (mix_kernel.h), so a silent slot costs
// nothing per frame.
int64_t Skip(int64_t pos, int64_t step, int m) { return (pos & ~int64_t{1}) + m * (step & ~int64_t{1}) + (step & 1); }

// Distance in 32.32 to the boundary ahead: the loop start backward, the loop
// end forward, or the sample end for a position already past the loop end.
int64_t Distance(const VoiceSlot& v, int64_t loopStart, int64_t loopEnd, int64_t pos) {
  if (v.backward) return pos - loopStart * kOne;
  if (pos >> 32 < loopEnd) return loopEnd * kOne - pos;
  return static_cast<int64_t>(v.sample->length) * kOne - pos;
}

// Whether the m frames from pos read only frames that exist. Segments computed
// from the sequencer's steps always pass; only a slot set up by hand with a
// step too large for the shifted segment computation could fail.
bool Readable(int64_t pos, int64_t step, int m, uint32_t length) {
  if (m <= 1) return true;
  const int64_t stepWhole = step >> 32;
  if (stepWhole >= (1 << 20) || stepWhole < -(1 << 20)) return false;
  const int64_t last = (pos + (m - 1) * step) >> 32;
  return last >= kReadableFront && last + 1 < static_cast<int64_t>(length) + kReadableBack;
}

// Sets up the ramp toward new target gains, or lets a running one go on;
// returns whether one runs.
bool PrepareRamp(VoiceSlot& v) {
  const auto right = static_cast<uint16_t>(v.gainRight);
  const auto left = static_cast<uint16_t>(v.gainLeft);
  if (v.rampLeft != 0 && right == v.rampTargetRight && left == v.rampTargetLeft) return true;
  v.rampTargetRight = right;
  v.rampTargetLeft = left;
  v.rampIncRight = v.gainRight != v.curRight ? static_cast<float>(v.gainRight - v.curRight) * kRampFactor : 0.0f;
  v.rampIncLeft = v.gainLeft != v.curLeft ? static_cast<float>(v.gainLeft - v.curLeft) * kRampFactor : 0.0f;
  const bool ramp = v.gainRight != v.curRight || v.gainLeft != v.curLeft;
  v.rampLeft = ramp ? kRampFrames : 0;
  return ramp;
}

// After a ramp segment: the reached gains are re-rounded to whole units (the
// quirk that makes the output depend on where MixVoices is cut, pinned by
// MixerTest.RampRoundsAtEverySegmentEnd).
void FinishRamp(VoiceSlot& v, float reachedLeft, float reachedRight, int m) {
  v.curRight = static_cast<int32_t>(std::nearbyint(reachedRight * 255.0f));
  v.curLeft = static_cast<int32_t>(std::nearbyint(reachedLeft * 255.0f));
  v.rampLeft = static_cast<int16_t>(v.rampLeft - m);
  if (v.rampLeft == 0) {
    v.rampIncRight = 0.0f;
    v.rampIncLeft = 0.0f;
    v.curRight = v.gainRight;
    v.curLeft = v.gainLeft;
  }
}

// A reflection mirrors the 32.32 position about the boundary; with a fraction
// of 0 it lands one frame further on (the ping-pong cases of
// MixerTest.LoopBoundaries).
void ReflectAtEnd(VoiceSlot& v, int64_t loopEnd) {
  const auto pos = static_cast<int32_t>(v.position);
  v.position = static_cast<uint32_t>(2 * loopEnd - 1 - pos + (v.positionFrac == 0 ? 1 : 0));
  v.positionFrac = 0xFFFFFFFFu - v.positionFrac;
  v.backward = 1;
}
void ReflectAtStart(VoiceSlot& v, int64_t loopStart) {
  const auto pos = static_cast<int32_t>(v.position);
  v.position = static_cast<uint32_t>(2 * loopStart - 1 - pos - (v.positionFrac == 0 ? 1 : 0));
  v.positionFrac = 0xFFFFFFFFu - v.positionFrac;
  v.backward = 0;
}

// Boundary handling; returns false when the slot stopped.
bool CrossBoundary(VoiceSlot& v, int64_t loopStart, int64_t loopLength) {
  const int64_t loopEnd = loopStart + loopLength;
  const Sample& s = *v.sample;
  if (s.loopType == 1) {
    const int64_t pos = static_cast<int32_t>(v.position);
    // The overshoot is below 2^31 frames: a 32-bit remainder (patcher.exe then
    // needs no 64-bit one).
    const auto overshoot = static_cast<uint32_t>(pos - loopEnd);
    v.position = static_cast<uint32_t>(pos > loopEnd ? loopStart + overshoot % static_cast<uint32_t>(loopLength)
                                                     : pos - loopLength);
    return true;
  }
  if (s.loopType == 2) {
    // Steps longer than the loop reflect more than once; each reflection
    // shortens the overshoot by at least a frame, so this ends.
    bool atEnd = !v.backward;
    for (;;) {
      if (atEnd) {
        ReflectAtEnd(v, loopEnd);
        if (static_cast<int32_t>(v.position) >= loopStart) break;
      } else {
        ReflectAtStart(v, loopStart);
        if (static_cast<int32_t>(v.position) - loopStart < loopLength) break;
      }
      atEnd = !atEnd;
    }
    return true;
  }
  v.sample = nullptr;
  v.position = 0;
  v.positionFrac = 0;
  return false;
}

void MixSlot(VoiceSlot& v, float* out, int n) {
  const Sample& s = *v.sample;
  const int64_t loopStart = s.loopStart;
  const int64_t loopLength = s.loopLength;
  const int64_t loopEnd = loopStart + loopLength;
  const uint64_t step = static_cast<uint64_t>(v.stepWhole) << 32 | v.stepFrac;
  const auto shifted = static_cast<uint32_t>(step >> 8);
  const uint64_t divisor = shifted != 0 ? shifted : kZeroStepDivisor;
  int left = n;
  int idle = 0;  // consecutive empty segments; a guard against a slot that cannot move
  while (left > 0 && v.sample != nullptr) {
    const int64_t pos = Position(v);
    const int64_t whole = pos >> 32;
    // Only a slot set up by hand can start outside the readable frames.
    if (whole < kReadableFront || whole > static_cast<int64_t>(s.length) + kReadableBack - 2) return;
    const int64_t distance = Distance(v, loopStart, loopEnd, pos);
    if (distance < 0) return;
    // The frames to the boundary, b = ceil(quotient / divisor), matter only
    // when the boundary lies within the call: b > left exactly when
    // quotient > left x divisor, which spares most of the divisions.
    const uint64_t quotient = static_cast<uint64_t>(distance >> 8);
    const bool beyond = quotient > static_cast<uint64_t>(left) * divisor;
    const int toBoundary = beyond ? left + 1 : static_cast<int>((quotient + divisor - 1) / divisor);
    int m = left < toBoundary ? left : toBoundary;
    const bool ramp = PrepareRamp(v);
    if (ramp && v.rampLeft < m) m = v.rampLeft;
    const bool reached = toBoundary <= m;
    const int64_t signedStep = v.backward ? -static_cast<int64_t>(step) : static_cast<int64_t>(step);
    if (!Readable(pos, signedStep, m, s.length)) return;

    // A ramp starts from the gains reached so far; steady gains are the targets.
    const float fromLeft = static_cast<float>(ramp ? v.curLeft : v.gainLeft) / 255.0f;
    const float fromRight = static_cast<float>(ramp ? v.curRight : v.gainRight) / 255.0f;
    Stretch stretch{s.data,
                    s.pairs,
                    pos,
                    signedStep,
                    fromLeft,
                    fromRight,
                    ramp ? v.rampIncLeft : 0.0f,
                    ramp ? v.rampIncRight : 0.0f,
                    s.cut != 0 ? &s : nullptr};
    int64_t end = pos;
    if (m > 0) {
      const bool silent = !ramp && v.gainLeft == 0 && v.gainRight == 0;
      end = silent ? Skip(pos, signedStep, m) : kMixStretch(stretch, out, m);  // silent: adds exactly nothing
    }
    if (ramp) FinishRamp(v, stretch.gainLeft, stretch.gainRight, m);
    SetPosition(v, end);
    out += 2 * m;
    left -= m;
    idle = m == 0 ? idle + 1 : 0;
    if (idle > 8) return;
    if (reached && !CrossBoundary(v, loopStart, loopLength)) return;
  }
}

// A slot that its channel left behind and whose fade-out ramp has ended at 0
// is never heard again: nothing brings its gains back, and the channel's next
// move to it overwrites its whole playing state (StartNote). So it is not
// moved on either. (A ramp whose reached gains round to 0 before its end still
// runs on below 0, so it must have ended.)
// Slots without a channel (set up by hand) and the slot in use always are.
bool Finished(const SongState& song, int channel, const VoiceSlot& slot) {
  return song.channels != nullptr && song.channels[channel].slot != &slot && slot.gainLeft == 0 &&
         slot.gainRight == 0 && slot.curLeft == 0 && slot.curRight == 0 && slot.rampLeft == 0;
}

}  // namespace

bool MixUsesPairs() {
#if defined(MUSIC_MIX_AVX2)
  return kMixStretch == MixStretchAvx2;
#else
  return false;
#endif
}

void PrepareSamples(Module& module, ModuleHeap& heap) {
  if (!MixUsesPairs()) return;
  const int instruments = module.instrumentCount;
  for (int i = 0; i < instruments; ++i) {
    for (const Sample* shared : module.instruments[i].samples) {
      if (shared == nullptr) continue;
      // The module hands its samples out as const to the play code; they are
      // the heap's own, and this runs before any of them plays.
      Sample& sample = const_cast<Sample&>(*shared);
      // A sample the file cut short is mixed frame by frame, without pairs.
      if (sample.cut != 0) continue;
      // One pair for every readable frame but the last, which only ends one.
      const int32_t front = -static_cast<int32_t>(kSampleFrontFrames);
      const int32_t last = static_cast<int32_t>(sample.length + kSampleBackFrames) - 2;
      auto* pairs = static_cast<uint64_t*>(heap.Alloc(static_cast<size_t>(last - front + 1) * sizeof(uint64_t)));
      if (pairs == nullptr) continue;
      FillMixPairs(sample.data, front, last, pairs);
      sample.pairs = pairs - front;
    }
  }
}

void FillMixPairs(const int16_t* data, int32_t first, int32_t last, uint64_t* pairs) {
#if defined(MUSIC_MIX_AVX2)
  if (MixUsesPairs()) return FillMixPairsAvx2(data, first, last, pairs);
#endif
  for (int32_t i = first; i <= last; ++i) *pairs++ = MixPair(data[i], data[i + 1]);
}

void MixVoices(SongState& song, MixBuffer& mix, int p, int n) {
  float* out = mix.frames + 2 * p;
  for (int i = 0; i < song.numChannels; ++i)
    for (VoiceSlot& slot : song.voices[i].slot)
      if (slot.sample != nullptr && !Finished(song, i, slot)) MixSlot(slot, out, n);
}

}  // namespace music
