// The in-memory module the player plays from (header values, patterns,
// instruments, samples) and, apart from it, the state of playing it (position,
// timing, the per-channel sequencer and voice state).
// Records are plain structs; the loader fills the module, StartSong sets up
// the play state, and the sequencer and the mixer read the module through
// const and change only the play state. Only the Cell layout is fixed by the
// file format.
#pragma once

#include <cstdint>

#include "music/core/output_format.h"

namespace music {

constexpr int kMaxChannels = 64;
// An instrument's parts, as the file stores them: a sample for each of the
// notes, up to 16 samples, 12 points per envelope.
constexpr int kNotes = 96;
constexpr int kInstrumentSamples = 16;
constexpr int kEnvelopePoints = 12;
// A channel's fadeout volume at a note's start: full; the instrument's
// fadeout takes it down to 0 after a key off.
constexpr int32_t kFadeoutFull = 65536;

// One unpacked pattern cell, exactly as the loader stores it.
struct Cell {
  uint8_t note;        // 0 none, 1..96 notes, 97 key off (not validated)
  uint8_t instrument;  // 1-based, 0 none
  uint8_t volume;      // volume-column byte
  uint8_t effect;      // effect type
  uint8_t param;       // effect parameter
};
static_assert(sizeof(Cell) == 5, "Cell is the unpacked 5-byte form");

struct Pattern {
  uint16_t rows;      // as in the file; filler patterns have 64
  uint16_t cellRows;  // the rows `cells` holds; the rows after them are empty
  const Cell* cells;  // cellRows x channels, row after row
};

struct EnvPoint {
  uint16_t x;
  uint16_t y;
};

// Sample header. Its frames: the decoded 16-bit frames in `data`, up to
// `held`; a sample whose data the file cuts short holds only the frames its
// bytes reach, and FrameAt gives the others (what decoding the missing bytes
// as zeros made of them), so a length the file does not back costs nothing.
struct Sample {
  uint32_t length;      // frames
  uint32_t loopStart;   // frames, normalised; 0 without loop
  uint32_t loopLength;  // frames, normalised; == length without loop
  uint8_t volume;       // 0..64, not clamped
  // Effect E5 sets it for the rest of the song, on every channel: the one
  // field playing writes, hence mutable in a module that is otherwise const.
  mutable int8_t finetune;
  uint8_t is16;     // the file data were 16-bit
  uint8_t panning;  // 0..255
  int8_t relativeNote;
  uint8_t packing;   // 0xAD: 4-bit delta-table packed
  uint8_t loopType;  // 0 none, 1 forward, 2 ping-pong, 3 stays 3
  // Frame 0 of the decoded data. kSampleFrontFrames readable zero frames lie
  // in front of it and, in a whole sample, kSampleBackFrames behind length,
  // so the mixer's reads at -2 .. length + 2 stay inside the allocation.
  int16_t* data;
  // The mixer's own: natively, where it reads them (MixUsesPairs), the frames
  // again as the AVX2 rounds read them, one word for each frame in data but
  // the last and the frame after it (MixPair), at the entry of frame 0. The
  // loader leaves it null; PrepareSamples fills it before the song plays.
  uint64_t* pairs;
  // A sample the file cut short (`cut` not 0) holds `held` frames from frame
  // 0 on. Past them: up to tailEnd the missing deltas' frames, each `tail`
  // (the last frame decoded) or, where a 4-bit table's first delta is not 0,
  // its high byte grown by tailStep per frame (times 256); then zeros; and at
  // guardAt (when it is not in data) the loop's guard frame `guard`.
  uint8_t cut;
  uint32_t held;
  uint32_t tailEnd;
  uint32_t guardAt;  // kNoGuard without one
  int16_t tail;
  int16_t guard;
  int8_t tailStep;
};

// Readable frames around a sample's data. In front: zeros, for the positions
// -1 (a segment ending a fraction short of a loop start at 0) and -2 (a
// ping-pong reflection with fraction 0 at a loop start of 0). Behind: the
// guard frame, the extra value of an odd-length 4-bit packed sample, and the
// frame after a boundary that interpolation reads.
constexpr uint32_t kSampleFrontFrames = 4;
constexpr uint32_t kSampleBackFrames = 4;
constexpr uint32_t kNoGuard = 0xFFFFFFFFu;

// Frame `at` (-kSampleFrontFrames .. length + kSampleBackFrames - 1) of a
// loaded sample, held in its data or not.
[[gnu::always_inline]] inline int16_t FrameAt(const Sample& s, int32_t at) {
  if (at < static_cast<int32_t>(s.held)) return s.data[at];
  const auto frame = static_cast<uint32_t>(at);
  if (frame == s.guardAt) return s.guard;
  if (frame >= s.tailEnd) return 0;
  if (s.tailStep == 0) return s.tail;
  const auto byte = static_cast<uint8_t>((s.tail >> 8) + (frame - s.held + 1) * static_cast<uint8_t>(s.tailStep));
  return static_cast<int16_t>(static_cast<int8_t>(byte) * 256);
}

constexpr uint8_t kEnvOn = 1;
constexpr uint8_t kEnvSustain = 2;
constexpr uint8_t kEnvLoop = 4;

// An instrument's envelope: its points and how they are walked.
struct EnvShape {
  EnvPoint points[kEnvelopePoints];
  uint8_t count;                        // limited to 12 by the loader
  uint8_t sustain, loopStart, loopEnd;  // point numbers, limited to 11
  uint8_t type;                         // kEnv* bits; 0 when fewer than 2 points
};

// The instrument's own vibrato, which every note of it plays.
struct AutoVibratoShape {
  uint8_t type, sweep, depth, rate;
};

struct Instrument {
  const Sample* samples[kInstrumentSamples];  // file order; empty slots null
  uint8_t sampleMap[kNotes];
  EnvShape volEnv, panEnv;
  AutoVibratoShape autoVibrato;
  uint16_t fadeout;  // file value x 2, kept to 16 bits
};

// Channel::flags bits: update requests for UpdateVoice.
constexpr uint8_t PitchChanged = 1;
constexpr uint8_t VolumeChanged = 2;
constexpr uint8_t PanChanged = 4;
constexpr uint8_t NoteStart = 8;

// What a channel takes along when it moves to its other slot (a note start
// while the slot still sounds): copied whole, so a field added here goes too.
struct SlotHandover {
  int32_t outVolume;  // 0..128
  int32_t outPan;     // 0..255
  uint32_t startOffset;
  int32_t gainRight;  // targets, 0..128
  int32_t gainLeft;
  uint32_t position;  // whole frames from the start of the sample data
  uint32_t stepFrac;  // 2^-32 frame
  uint32_t stepWhole;
  uint16_t rampTargetRight;  // low 16 bits of the targets the ramp was set up for
  uint16_t rampTargetLeft;
  float rampIncRight;  // gain change per output frame, units of 1/255
  float rampIncLeft;
};

// One playback slot of the mixer: the handed-over part, then what each slot
// keeps of its own.
struct VoiceSlot : SlotHandover {
  const Sample* sample;  // null: silent, skipped
  uint32_t positionFrac;
  int32_t curRight;  // gains reached so far
  int32_t curLeft;
  int16_t rampLeft;  // frames left in the ramp, 139 at its start
  uint8_t backward;  // ping-pong direction
};

struct Voice {
  VoiceSlot slot[2];
};

// Where a channel is in one of its instrument's envelopes.
struct EnvState {
  int32_t tick;
  int32_t point;  // the point being approached
  int32_t slope;  // 16.16 per tick
  int32_t fine;   // the value in 16.16
  int32_t value;  // what this tick gives
  uint8_t done;   // the last point was reached
};

// The waveform position, speed and depth of effect 4 (vibrato) or 7 (tremolo).
struct Oscillator {
  uint8_t pos, speed, depth;
};

// Effect T: ticks counted, then the on and off lengths.
struct Tremor {
  uint8_t count, on, off;
};

// Where a note is in its instrument's vibrato: the sweep reached, 0..255 of
// the waveform.
struct AutoVibratoState {
  int32_t sweep, pos;
};

// The sound of a channel as a row found it, which the note delay (ED) goes
// back to.
struct RowStartValues {
  int32_t period, volume, panning;
};

// The last frequency UpdateVoice worked out and what it came from, so that a
// tick whose pitch did not move spares the float library. All zero fits any
// song: period + offset 0 gives frequency 0 in both tables.
struct FrequencyCache {
  int32_t period, offset;
  uint32_t frequency;
  bool linear;
};

struct Channel {
  uint8_t note;
  uint8_t flags;
  uint8_t instrument;  // 0-based
  VoiceSlot* slot;     // the slot in use
  int32_t period;
  int32_t volume;
  int32_t volumeOffset;
  int32_t pitchOffset;
  int32_t panning;
  EnvState vol, pan;
  AutoVibratoState autoVibrato;
  uint8_t keyOff;
  int32_t fadeout;
  int32_t notePeriod;
  uint32_t offsetMemory;
  int32_t portaTarget;
  uint8_t loopCount;
  uint32_t loopRow;
  uint8_t realNote;
  uint8_t lastEffect;
  uint8_t portaDownMem, portaUpMem;
  uint8_t xfineDownMem, xfineUpMem;
  uint8_t volSlideMem;
  uint8_t panSlideMem;
  uint8_t retrigVolCode, retrigInterval;
  uint8_t portaSpeed;
  Oscillator vibrato, tremolo;
  Tremor tremor;
  uint8_t waveControl;  // low nibble vibrato control, high nibble tremolo control
  int8_t fineVolSlideMem;
  uint8_t finePortaUpMem, finePortaDownMem;
  RowStartValues saved;  // by ProcessRow, before a row's cell is taken
  FrequencyCache freqCache;
};

// The loaded module: the header's values and the records, filled by the
// loader and read-only while it plays (but for Sample::finetune, see there).
struct Module {
  const Pattern* patterns;
  const Instrument* instruments;
  int32_t numChannels;  // 1..64
  uint16_t songLength;
  uint16_t restart;
  uint16_t patternSlots;
  uint8_t instrumentCount;  // the low byte of the header's count
  bool linearFrequencies;   // else the Amiga table
  uint16_t defaultTempo;
  uint16_t defaultBpm;
  uint8_t orders[256];
  // The high byte of the stored channel count, with which a song starts the
  // memory of effect H.
  uint8_t globalSlideStart;
};

// The state of playing a module: position, timing, global volume, the song's
// effect memories, and each channel with its voice. A row changes only these.
struct PlayState {
  uint32_t framesLeft;  // in the current tick
  int32_t globalVolume;
  uint32_t tick;  // counter within the row
  int32_t speed;  // ticks per row; header default tempo, unchecked
  int32_t order;
  int32_t row;
  int32_t extraTicks;
  int32_t pendingOrder;  // -1 none
  int32_t pendingRow;    // -1 none
  uint32_t framesPerTick;
  Voice* voices;
  Channel* channels;
  // The song-wide memory of effect H; a module starts it from the high byte
  // of its stored channel count.
  uint8_t globalSlideMemory;
  // Set when the row being processed contained a position jump (B), so that a
  // later pattern break (D) in the same row keeps the B's order.
  uint8_t jumped;
};

// One song: the module and the state of playing it, each its own record.
struct SongState : Module, PlayState {};

// What the play code is handed: the module to read and the state it changes.
struct Playing {
  const Module& module;
  PlayState& play;

  Playing(const Module& m, PlayState& p) : module(m), play(p) {}
  Playing(SongState& song) : module(song), play(song) {}  // implicit: a song is both
};

// One block of mixed output: 1024 frames, left then right.
struct MixBuffer {
  float frames[kBlockFrames * 2] = {};  // 0 between blocks (RenderBlock)
};

}  // namespace music
