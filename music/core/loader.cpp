// ReadModule: one forward pass over an XM file into the module model.
//
// Every record is read whole into a buffer zeroed before the read and parsed
// through the bounded reader (music/core/xm_records.h), so bytes the file
// does not hold count as zero and a short or empty file is judged on them.
// What lies past the end is zero and is not stored: rows of cells that no
// byte reaches read as empty rows (Pattern::cellRows), patterns the order
// table cannot name are walked over without a directory entry, and a sample's
// frames past the end are described rather than stored (Sample::cut).
#include "music/core/loader.h"

#include <cstring>

#include "music/core/source.h"
#include "music/core/xm_records.h"

namespace music {

namespace {

constexpr uint32_t kMaxSampleFrames = 1u << 22;
constexpr uint8_t kMaxEnvPoints = kEnvelopePoints;
constexpr uint8_t kMaxSamples = kInstrumentSamples;
constexpr uint8_t kPackedCell = 0x80;  // a cell's first byte: a mask of the fields that follow
// An order entry is a byte: slots from 256 on are never played.
constexpr uint32_t kMaxSlots = 256;

// Reads count bytes into a zeroed buffer: what the source does not deliver is 0.
void ReadZeroed(MemorySource& source, uint8_t* buffer, uint32_t count) {
  std::memset(buffer, 0, count);
  source.Read(buffer, static_cast<int32_t>(count));
}

// One declared record from the source. A sample header may be declared
// shorter: its missing fields read as 0 (the bounded reader's zeros).
template <typename Record>
void ReadRecord(MemorySource& source, Record& record, uint32_t stored = sizeof(Record)) {
  uint8_t raw[sizeof(xm::Header)];  // the largest record
  ReadZeroed(source, raw, stored);
  bytes::ByteReader in(bytes::ByteSpan(raw, stored));
  xm::Read(in, record);
}

uint8_t ReadByte(MemorySource& source) {
  uint8_t b = 0;
  source.Read(&b, 1);
  return b;
}

// Where the records lie, walked beside the reads: what the tools report of a
// cut module (CutReport). Within the bytes a record is where the loader reads
// it; past their end, where the sizes before it declare it.
struct DeclaredWalk {
  uint64_t size;
  uint64_t at = 0;
  bool stopped = false;
  CutReport report;

  // A record header of `bytes`, which the loader reads from `cursor`; false,
  // and the count a lower bound, once one is cut.
  [[gnu::noinline]] bool Header(uint64_t bytes, uint32_t cursor) {
    if (stopped) return false;
    if (cursor < size) at = cursor;
    // From past the end the loader reads none of it, wherever it was declared.
    if (at + bytes > size || (cursor >= size && bytes > 0)) {
      report.missingBytes = at + bytes > size ? at + bytes - size : bytes;
      report.exact = false;
      stopped = true;
      return false;
    }
    at += bytes;
    return true;
  }
  void Data(uint64_t bytes) { at += bytes; }
  void Finish() {
    if (!stopped && at > size) report.missingBytes = at - size;
  }
};

struct Loader {
  Module& module;
  MemorySource source;
  ModuleHeap& heap;
  DeclaredWalk walk;
  uint16_t storedPatterns = 0;
  // The records being filled; the module itself only holds them as const.
  Pattern* patternTable = nullptr;
  Instrument* instrumentTable = nullptr;

  LoadError Header();
  LoadError Records();
  LoadError Patterns();
  LoadError Instruments();
  LoadError OneInstrument(Instrument& instrument);
  LoadError OneSample(const xm::SampleHeader& header, Sample*& out, bool& oddByte);
  LoadError SampleData(Sample& sample, bool oddByte);
  void Skip(uint32_t count);
  LoadError UnpackCells(Pattern& pattern, bool keep);
  void UnpackCell(Cell& cell);
};

LoadError Loader::Header() {
  xm::Header header;
  const bool whole = walk.Header(sizeof header, 0);
  ReadRecord(source, header);
  // The offset is a 32-bit sum, as the player has always computed it.
  const uint32_t sizeCountsFrom = offsetof(xm::Header, headerSize);
  source.Seek(static_cast<int32_t>(sizeCountsFrom + header.headerSize), SeekOrigin::Start);
  walk.report.unseenPatterns = header.patterns;
  walk.report.unseenInstruments = static_cast<uint8_t>(header.instruments);
  // The size counts from its own field; what lies behind the 336 bytes read
  // is passed over, or read again when it is smaller.
  if (whole) walk.at = sizeCountsFrom + uint64_t{header.headerSize};

  module = Module{};
  module.songLength = header.songLength;
  module.restart = header.restart;
  module.globalSlideStart = static_cast<uint8_t>(header.channels >> 8);
  storedPatterns = header.patterns;
  module.instrumentCount = static_cast<uint8_t>(header.instruments);
  module.linearFrequencies = (header.flags & xm::kLinearTable) != 0;
  module.defaultTempo = header.tempo;
  module.defaultBpm = header.bpm;
  std::memcpy(module.orders, header.orders, sizeof module.orders);

  if (storedPatterns == 0) return LoadError::NoPatterns;
  if (module.songLength == 0 || module.songLength > 256) return LoadError::BadSongLength;
  uint32_t highest = 0;
  for (uint32_t i = 0; i < module.songLength; ++i)
    if (module.orders[i] > highest) highest = module.orders[i];
  module.patternSlots = static_cast<uint16_t>(highest + 1 > storedPatterns ? highest + 1 : storedPatterns);

  const uint8_t channels = static_cast<uint8_t>(header.channels);
  if (channels == 0 || channels > kMaxChannels) return LoadError::BadChannelCount;
  module.numChannels = channels;
  return LoadError::Ok;
}

// The pattern directory and the instruments in one allocation. A module
// without instruments still gets one zeroed instrument: its empty sample slots
// make every note play BlankSample, so channels can always look up instrument
// index 0.
LoadError Loader::Records() {
  const uint32_t slots = module.patternSlots < kMaxSlots ? module.patternSlots : kMaxSlots;
  const size_t directory = AlignUp(sizeof(Pattern) * slots);
  const size_t instruments = sizeof(Instrument) * (module.instrumentCount > 0 ? module.instrumentCount : 1);
  auto* block = static_cast<uint8_t*>(heap.Alloc(directory + instruments));
  if (block == nullptr) return LoadError::OutOfMemory;
  patternTable = reinterpret_cast<Pattern*>(block);
  instrumentTable = reinterpret_cast<Instrument*>(block + directory);
  module.patterns = patternTable;
  module.instruments = instrumentTable;
  return LoadError::Ok;
}

// Reads and drops count bytes: like every read, a short source counts as
// consumed, so what follows reads as zeros rather than from the wrong place.
void Loader::Skip(uint32_t count) {
  uint8_t none;  // reads that keep nothing
  for (; count > 256; count -= 256) source.Read(&none, 256, 0);
  source.Read(&none, static_cast<int32_t>(count), 0);
}

// A cell is its five fields in order, or a mask byte and the fields it names.
void Loader::UnpackCell(Cell& cell) {
  uint8_t* const fields[] = {&cell.note, &cell.instrument, &cell.volume, &cell.effect, &cell.param};
  constexpr int kFields = sizeof fields / sizeof fields[0];
  const uint8_t first = ReadByte(source);
  if (first & kPackedCell) {
    for (int bit = 0; bit < kFields; ++bit)
      if (first & (1 << bit)) *fields[bit] = ReadByte(source);
  } else {
    cell.note = first;
    uint8_t rest[kFields - 1];
    ReadZeroed(source, rest, sizeof rest);
    for (int i = 1; i < kFields; ++i) *fields[i] = rest[i - 1];
  }
  if (cell.instrument > module.instrumentCount) cell.instrument = 0;
}

// A pattern's cells, rows x channels of them. Each cell takes at least one
// byte while bytes remain, and none once they are used up, so the cells from
// the remaining byte count on are all zero and move nothing: only the rows
// before them are stored (`keep`), and the reading stops at the end.
LoadError Loader::UnpackCells(Pattern& pattern, bool keep) {
  const uint32_t channels = static_cast<uint32_t>(module.numChannels);
  const uint32_t reached = (source.Remaining() + channels - 1) / channels;
  const uint32_t rows = pattern.rows < reached ? pattern.rows : reached;
  Cell scratch;
  Cell* cells = &scratch;
  if (keep) {
    cells = static_cast<Cell*>(heap.Alloc(static_cast<size_t>(rows) * channels * sizeof(Cell)));
    if (cells == nullptr) return LoadError::OutOfMemory;
    pattern.cells = cells;
    pattern.cellRows = static_cast<uint16_t>(rows);
  }
  const uint32_t count = rows * channels;
  for (uint32_t c = 0; c < count && source.Remaining() > 0; ++c) {
    scratch = Cell{};
    UnpackCell(keep ? cells[c] : scratch);
  }
  return LoadError::Ok;
}

LoadError Loader::Patterns() {
  for (uint32_t p = 0; p < storedPatterns; ++p) {
    xm::PatternHeader header;
    const bool whole = walk.Header(sizeof header, source.Position());
    ReadRecord(source, header);
    if (whole) {
      walk.Data(header.packedSize);
      --walk.report.unseenPatterns;
    }
    // Slots the order table cannot name are read over and forgotten.
    Pattern unnamed{};
    const bool keep = p < kMaxSlots;
    Pattern& pattern = keep ? patternTable[p] : unnamed;
    pattern.rows = header.rows;
    // A pattern without rows would leave the driver nothing to index; it is
    // played as an empty 64-row pattern, like a missing one. Its packed bytes,
    // if any, are passed over, so the records behind them load intact.
    if (pattern.rows == 0) {
      pattern.rows = 64;
      Skip(header.packedSize);
      continue;
    }
    if (header.packedSize == 0) continue;
    const LoadError error = UnpackCells(pattern, keep);
    if (error != LoadError::Ok) return error;
  }
  // Slots named by the order table but not stored: empty 64-row patterns.
  for (uint32_t p = storedPatterns; p < module.patternSlots && p < kMaxSlots; ++p) patternTable[p].rows = 64;
  return LoadError::Ok;
}

// The bytes of a sample's data as SampleData reads them.
uint64_t DataBytes(const xm::SampleHeader& s) {
  if (s.packing == xm::kPacked4Bit) {
    const uint64_t frames = (s.type & xm::kSample16Bit) != 0 ? s.length / 2 : s.length;
    return xm::kDeltaTableBytes + (frames + 1) / 2;
  }
  return s.length;  // 16-bit: the frames' bytes and an odd one, if any
}

uint8_t Clamp(uint8_t value, uint8_t limit) { return value < limit ? value : limit; }

// The file holds 12 points per envelope. Counts above 12 are limited to 12 and
// the sustain and loop point numbers to 11, so every index the envelope code
// forms stays inside the point arrays; envelopes within those limits keep their
// behaviour (LoaderTest.EnvelopeTypesAndCountsAreMadeSafe).
void LimitEnvelope(EnvShape& env) {
  if (env.count < 2) env.type = 0;
  env.count = Clamp(env.count, kMaxEnvPoints);
  env.sustain = Clamp(env.sustain, kMaxEnvPoints - 1);
  env.loopStart = Clamp(env.loopStart, kMaxEnvPoints - 1);
  env.loopEnd = Clamp(env.loopEnd, kMaxEnvPoints - 1);
}

LoadError Loader::OneInstrument(Instrument& instrument) {
  xm::InstrumentHead head;
  const bool whole = walk.Header(sizeof head, source.Position());
  const uint64_t start = walk.at - sizeof head;
  ReadRecord(source, head);
  const uint8_t sampleCount = static_cast<uint8_t>(head.sampleCount);
  const uint32_t sampleHeaderSize = sampleCount != 0 ? head.sampleHeaderSize : 0;
  // Where the loader steps to: it may step back over what it read.
  if (whole) walk.at = start + head.headerSize;
  uint32_t consumed = sizeof(xm::InstrumentHead);
  if (sampleCount != 0) {
    if (sampleHeaderSize > sizeof(xm::SampleHeader)) return LoadError::BadSampleHeaderSize;
    if (sampleCount > kMaxSamples) return LoadError::TooManySamples;
    ReadRecord(source, instrument, sizeof(xm::InstrumentBody));
    consumed += sizeof(xm::InstrumentBody);
  }
  // Skips reserved bytes, or steps back when the header is shorter than what
  // was read (a 29-byte header without samples steps back 4 bytes).
  source.Seek(static_cast<int32_t>(head.headerSize - consumed), SeekOrigin::Current);
  instrument.fadeout = static_cast<uint16_t>(instrument.fadeout * 2);
  LimitEnvelope(instrument.volEnv);
  LimitEnvelope(instrument.panEnv);

  Sample* samples[kMaxSamples] = {};
  bool oddByte[kMaxSamples] = {};
  uint64_t data = 0;
  for (uint32_t s = 0; s < sampleCount; ++s) {
    xm::SampleHeader header;
    walk.Header(sampleHeaderSize, source.Position());
    ReadRecord(source, header, sampleHeaderSize);
    data += DataBytes(header);
    const LoadError error = OneSample(header, samples[s], oddByte[s]);
    if (error != LoadError::Ok) return error;
    instrument.samples[s] = samples[s];
  }
  for (uint32_t s = 0; s < sampleCount; ++s) {
    const LoadError error = SampleData(*samples[s], oddByte[s]);
    if (error != LoadError::Ok) return error;
  }
  if (!walk.stopped) {
    walk.Data(data);
    if (whole) --walk.report.unseenInstruments;
  }
  return LoadError::Ok;
}

LoadError Loader::OneSample(const xm::SampleHeader& header, Sample*& out, bool& oddByte) {
  uint32_t length = header.length, loopStart = header.loopStart, loopLength = header.loopLength;
  const bool is16 = (header.type & xm::kSample16Bit) != 0;
  oddByte = is16 && (length & 1) != 0;
  if (is16) {
    length /= 2;
    loopStart /= 2;
    loopLength /= 2;
  }
  // Refused before its allocation rather than when its data come up: the
  // module fails either way, and no multi-gigabyte block is asked for.
  if (length >= kMaxSampleFrames) return LoadError::SampleTooLong;
  uint8_t loopType = header.type & xm::kLoopTypeBits;
  if (loopStart > length) loopStart = length;
  if (static_cast<uint64_t>(loopStart) + loopLength > length) loopLength = length - loopStart;
  if (loopType == 0 || loopLength == 0) {
    loopStart = 0;
    loopLength = length;
    loopType = 0;
  }

  auto* sample = static_cast<Sample*>(heap.Alloc(sizeof(Sample)));
  if (sample == nullptr) return LoadError::OutOfMemory;
  sample->length = length;
  sample->loopStart = loopStart;
  sample->loopLength = loopLength;
  sample->volume = header.volume;
  sample->finetune = header.finetune;
  sample->is16 = is16 ? 1 : 0;
  sample->panning = header.panning;
  sample->relativeNote = header.relativeNote;
  sample->packing = header.packing;
  sample->loopType = loopType;
  sample->guardAt = kNoGuard;
  out = sample;
  return LoadError::Ok;
}

// Reads a sample's data into frames of its own, decoded in place in zeroed
// frames. When the file holds them all, they are the whole sample; when it
// cuts them short, only the frames its bytes reach are kept, and the rest
// are described (Sample::tail) as the zero bytes the reads deliver there
// decode: a running value that stays, or for 4-bit data grows by the table's
// first delta. The reads move the source on as if all of them were kept.
LoadError Loader::SampleData(Sample& sample, bool oddByte) {
  const uint32_t length = sample.length;
  const bool packed = sample.packing == xm::kPacked4Bit;
  // 4-bit data: deltas through a 16-entry table read first.
  int8_t table[xm::kDeltaTableBytes];
  if (packed) ReadZeroed(source, reinterpret_cast<uint8_t*>(table), sizeof table);
  const uint32_t remaining = source.Remaining();
  // The frames the bytes reach (a frame whose last byte is missing reads it
  // as 0, as in a whole sample's zeroed frames).
  uint32_t frames = packed ? 2 * remaining : sample.is16 ? (remaining + 1) / 2 : remaining;
  sample.cut = frames < length ? 1 : 0;
  if (sample.cut == 0) frames = length;
  sample.held = sample.cut != 0 ? frames : length + kSampleBackFrames;
  sample.tailEnd = length;
  auto* block =
      static_cast<int16_t*>(heap.Alloc((static_cast<size_t>(kSampleFrontFrames) + sample.held) * sizeof(int16_t)));
  if (block == nullptr) return LoadError::OutOfMemory;
  int16_t* out = block + kSampleFrontFrames;
  sample.data = out;
  auto* bytes = reinterpret_cast<uint8_t*>(out);
  if (packed) {
    // The packed bytes sit at the end of the area the output fills, so each
    // byte is read before its four output bytes overwrite it. An odd length
    // decodes one value into the guard room.
    const uint32_t stored = (length + 1) / 2;
    const uint32_t packedBytes = (frames + 1) / 2;
    uint8_t* in = bytes + 3 * static_cast<size_t>(packedBytes);
    source.Read(in, static_cast<int32_t>(stored), packedBytes);
    uint8_t value = 0;
    for (uint32_t i = 0; i < packedBytes; ++i) {
      const uint8_t b = in[i];
      value = static_cast<uint8_t>(value + table[b & 15]);
      out[2 * i] = static_cast<int16_t>(static_cast<int8_t>(value) * 256);
      value = static_cast<uint8_t>(value + table[b >> 4]);
      out[2 * i + 1] = static_cast<int16_t>(static_cast<int8_t>(value) * 256);
    }
    sample.tailEnd = 2 * stored;
    sample.tailStep = table[0];
  } else if (sample.is16) {
    source.Read(bytes, static_cast<int32_t>(2 * length), 2 * frames);
    // An odd byte count leaves a byte that makes no frame; it is passed over.
    if (oddByte) Skip(1);
    // Each frame's two bytes are read before the frame is written over them.
    bytes::ByteReader in(bytes::ByteSpan(bytes, 2 * static_cast<size_t>(frames)));
    uint16_t value = 0;
    for (uint32_t i = 0; i < frames; ++i) {
      value = static_cast<uint16_t>(value + in.U16le());
      out[i] = static_cast<int16_t>(value);
    }
  } else {
    // Deltas summed in the byte area, then widened from the end backwards.
    source.Read(bytes, static_cast<int32_t>(length), frames);
    uint8_t value = 0;
    for (uint32_t i = 0; i < frames; ++i) bytes[i] = value = static_cast<uint8_t>(value + bytes[i]);
    for (uint32_t i = frames; i-- > 0;) out[i] = static_cast<int16_t>(static_cast<int8_t>(bytes[i]) * 256);
  }
  // The missing deltas keep the running value: the last frame decoded.
  sample.tail = frames > 0 ? out[frames - 1] : 0;
  // The guard frame that interpolation reads at the loop end: a copy of the
  // loop's first frame, or of its last for ping-pong.
  const uint32_t end = sample.loopStart + sample.loopLength;
  if (sample.loopType == 1 || sample.loopType == 2) {
    const int16_t guard = FrameAt(sample, static_cast<int32_t>(sample.loopType == 1 ? sample.loopStart : end - 1));
    if (end < sample.held) {
      out[end] = guard;
    } else {
      sample.guardAt = end;
      sample.guard = guard;
    }
  }
  return LoadError::Ok;
}

LoadError Loader::Instruments() {
  for (uint32_t i = 0; i < module.instrumentCount; ++i) {
    const LoadError error = OneInstrument(instrumentTable[i]);
    if (error != LoadError::Ok) return error;
  }
  return LoadError::Ok;
}

template <size_t N>
void CopyName(const uint8_t (&raw)[N], char (&out)[N + 1]) {
  uint32_t length = N;
  while (length > 0 && (raw[length - 1] == 0 || raw[length - 1] == ' ')) --length;
  for (uint32_t i = 0; i < length; ++i) out[i] = raw[i] < 0x20 || raw[i] == 0x7F ? '.' : static_cast<char>(raw[i]);
  out[length] = 0;
}

}  // namespace

ModuleNames ReadModuleNames(bytes::ByteSpan bytes) {
  xm::Header header;
  bytes::ByteReader in(bytes);
  xm::Read(in, header);
  ModuleNames names;
  CopyName(header.title, names.title);
  CopyName(header.tracker, names.tracker);
  return names;
}

bool HasXmMark(bytes::ByteSpan bytes) {
  static const char kId[] = "Extended Module: ";
  if (bytes.size() < sizeof kId - 1) return false;
  for (size_t i = 0; i < sizeof kId - 1; ++i) {
    // Only the letters fold (every one of them from 'A' up): a fold of the
    // blank or the colon would take a zero byte or 0x1A for them.
    const uint8_t fold = kId[i] >= 'A' ? 0x20 : 0;
    if ((bytes[i] | fold) != (kId[i] | fold)) return false;
  }
  return true;
}

const char* LoadErrorText(LoadError error) {
  switch (error) {
    case LoadError::Ok: return "loaded";
    case LoadError::NoPatterns: return "number of patterns is 0";
    case LoadError::BadSongLength: return "song length is 0 or above 256";
    case LoadError::BadChannelCount: return "channel count is 0 or above 64";
    case LoadError::OutOfMemory: return "out of memory";
    case LoadError::TooManySamples: return "an instrument has more than 16 samples";
    case LoadError::BadSampleHeaderSize: return "sample header size is above 40";
    case LoadError::SampleTooLong: return "a sample is 4194304 frames or longer";
    case LoadError::ZeroRowPattern: return "a pattern has 0 rows";
  }
  return "unknown load error";
}

// Not inlined into its callers: it keeps the core's lack of unwind tables.
[[gnu::noinline]] LoadError ReadModule(Module& module, bytes::ByteSpan bytes, ModuleHeap& heap, CutReport* cut) {
  Loader loader{module, MemorySource(bytes.data(), static_cast<uint32_t>(bytes.size())), heap,
                DeclaredWalk{bytes.size(), 0, false, {}}};
  LoadError error = loader.Header();
  if (error == LoadError::Ok) error = loader.Records();
  if (error == LoadError::Ok) error = loader.Patterns();
  if (error == LoadError::Ok) error = loader.Instruments();
  loader.walk.Finish();
  // A refused module's walk ended early: what it counted is a lower bound.
  if (error != LoadError::Ok) loader.walk.report.exact = false;
  if (cut != nullptr) *cut = loader.walk.report;
  return error;
}

}  // namespace music
