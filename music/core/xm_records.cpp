// Reading the declared XM records: one loop over each record's table of
// fields, little-endian through the bounded reader.
#include "music/core/xm_records.h"

#include "music/core/model.h"

#include <array>
#include <cstring>
#include <type_traits>

namespace music::xm {

namespace {

// A field of a record: where it lies, the width of one value, how many.
struct Field {
  // Bytes from the start of the record; the fields of kInstrumentInModel count from the start of
  // the model's Instrument instead.
  uint16_t offset;
  uint8_t width;
  uint16_t count;
};

// T is the member's declared type. An array of any rank is reduced to its element type, so
// uint8_t[22] gives width 1 and count 22, and a plain uint16_t gives width 2 and count 1.
template <typename T>
constexpr Field FieldAt(size_t offset) {
  using Element = std::remove_all_extents_t<T>;
  // An envelope point is a pair of 16-bit numbers, not one value, so x and y are counted
  // separately: volEnv, 12 points in 48 bytes, becomes 24 values of width 2. With the point as the
  // element, its width of 4 would make x and y a single 32-bit read.
  if constexpr (std::is_same_v<Element, EnvelopePoint> || std::is_same_v<Element, EnvPoint>) {
    return {static_cast<uint16_t>(offset), 2, static_cast<uint16_t>(sizeof(T) / 2)};
  } else {
    return {static_cast<uint16_t>(offset), static_cast<uint8_t>(sizeof(Element)),
            static_cast<uint16_t>(sizeof(T) / sizeof(Element))};
  }
}
// The name may be a path into a nested struct, such as volEnv.points, which is how the model's
// table reaches its envelopes.
#define XM_FIELD(Record, name) FieldAt<decltype(Record::name)>(offsetof(Record, name))

// Every byte of the record belongs to exactly one field, in file order.
template <size_t N>
constexpr bool Covers(const Field (&fields)[N], size_t size) {
  // The offset at which the next field has to start. A gap, an overlap or a swapped pair makes
  // some field's offset differ from it, and the final comparison catches fields left out at the
  // end.
  size_t next = 0;
  for (const Field& f : fields) {
    if (f.offset != next) return false;
    next += static_cast<size_t>(f.width) * f.count;
  }
  return next == size;
}

// clang-format off
constexpr Field kHeader[] = {
    XM_FIELD(Header, idText),      XM_FIELD(Header, title),      XM_FIELD(Header, eofByte),
    XM_FIELD(Header, tracker),     XM_FIELD(Header, version),    XM_FIELD(Header, headerSize),
    XM_FIELD(Header, songLength),
    XM_FIELD(Header, restart),     XM_FIELD(Header, channels),   XM_FIELD(Header, patterns),
    XM_FIELD(Header, instruments), XM_FIELD(Header, flags),      XM_FIELD(Header, tempo),
    XM_FIELD(Header, bpm),         XM_FIELD(Header, orders),
};
// clang-format on
static_assert(Covers(kHeader, sizeof(Header)));

// The widths add up to offsets 0, 4, 5 and 7 and end at 9, the size of the packed struct.
constexpr Field kPatternHeader[] = {
    XM_FIELD(PatternHeader, headerSize),
    XM_FIELD(PatternHeader, packing),
    XM_FIELD(PatternHeader, rows),
    XM_FIELD(PatternHeader, packedSize),
};
static_assert(Covers(kPatternHeader, sizeof(PatternHeader)));

// clang-format off
constexpr Field kInstrumentHead[] = {
    XM_FIELD(InstrumentHead, headerSize),  XM_FIELD(InstrumentHead, name),
    XM_FIELD(InstrumentHead, type),        XM_FIELD(InstrumentHead, sampleCount),
    XM_FIELD(InstrumentHead, sampleHeaderSize),
};
// clang-format on
static_assert(Covers(kInstrumentHead, sizeof(InstrumentHead)));

// clang-format off
constexpr Field kInstrumentBody[] = {
    XM_FIELD(InstrumentBody, sampleMap),    XM_FIELD(InstrumentBody, volEnv),
    XM_FIELD(InstrumentBody, panEnv),       XM_FIELD(InstrumentBody, volPoints),
    XM_FIELD(InstrumentBody, panPoints),    XM_FIELD(InstrumentBody, volSustain),
    XM_FIELD(InstrumentBody, volLoopStart), XM_FIELD(InstrumentBody, volLoopEnd),
    XM_FIELD(InstrumentBody, panSustain),   XM_FIELD(InstrumentBody, panLoopStart),
    XM_FIELD(InstrumentBody, panLoopEnd),   XM_FIELD(InstrumentBody, volType),
    XM_FIELD(InstrumentBody, panType),      XM_FIELD(InstrumentBody, vibType),
    XM_FIELD(InstrumentBody, vibSweep),     XM_FIELD(InstrumentBody, vibDepth),
    XM_FIELD(InstrumentBody, vibRate),      XM_FIELD(InstrumentBody, fadeout),
};
// clang-format on
static_assert(Covers(kInstrumentBody, sizeof(InstrumentBody)));

// Where the model's Instrument keeps the body's fields, in the same order.
// clang-format off
constexpr Field kInstrumentInModel[] = {
    XM_FIELD(Instrument, sampleMap),         XM_FIELD(Instrument, volEnv.points),
    XM_FIELD(Instrument, panEnv.points),     XM_FIELD(Instrument, volEnv.count),
    XM_FIELD(Instrument, panEnv.count),      XM_FIELD(Instrument, volEnv.sustain),
    XM_FIELD(Instrument, volEnv.loopStart),  XM_FIELD(Instrument, volEnv.loopEnd),
    XM_FIELD(Instrument, panEnv.sustain),    XM_FIELD(Instrument, panEnv.loopStart),
    XM_FIELD(Instrument, panEnv.loopEnd),    XM_FIELD(Instrument, volEnv.type),
    XM_FIELD(Instrument, panEnv.type),       XM_FIELD(Instrument, autoVibrato.type),
    XM_FIELD(Instrument, autoVibrato.sweep), XM_FIELD(Instrument, autoVibrato.depth),
    XM_FIELD(Instrument, autoVibrato.rate),  XM_FIELD(Instrument, fadeout),
};
// clang-format on

template <size_t N>
constexpr bool SameShape(const Field (&a)[N], const Field (&b)[N]) {
  // Offsets are left out of the comparison because the model may lay its fields out differently.
  // Two neighbouring fields of equal width and count could be swapped without failing here, so the
  // order of kInstrumentInModel has to be kept by hand.
  for (size_t i = 0; i < N; ++i)
    if (a[i].width != b[i].width || a[i].count != b[i].count) return false;
  return true;
}
static_assert(SameShape(kInstrumentBody, kInstrumentInModel), "the model holds every body field as stored");

// clang-format off
constexpr Field kSampleHeader[] = {
    XM_FIELD(SampleHeader, length),   XM_FIELD(SampleHeader, loopStart),    XM_FIELD(SampleHeader, loopLength),
    XM_FIELD(SampleHeader, volume),   XM_FIELD(SampleHeader, finetune),     XM_FIELD(SampleHeader, type),
    XM_FIELD(SampleHeader, panning),  XM_FIELD(SampleHeader, relativeNote), XM_FIELD(SampleHeader, packing),
    XM_FIELD(SampleHeader, name),
};
// clang-format on
static_assert(Covers(kSampleHeader, sizeof(SampleHeader)));

#undef XM_FIELD

// What the reading loop walks: adjacent fields of one width merged into runs,
// at compile time, so the tables in the program stay a few words each.
struct Run {
  // The three parts share 32 bits, so a run's offset and its merged count must each stay below
  // 4096.
  uint32_t offset : 12;
  uint32_t count : 12;
  uint32_t width : 8;
};

// True when field i has the width of the field before it and starts at the byte where that one
// ends. The test for i > 0 comes first because field 0 has no predecessor.
template <size_t N>
constexpr bool Continues(const Field (&fields)[N], size_t i) {
  return i > 0 && fields[i].width == fields[i - 1].width &&
         fields[i].offset == fields[i - 1].offset + fields[i - 1].width * fields[i - 1].count;
}

template <size_t N>
constexpr size_t RunCount(const Field (&fields)[N]) {
  size_t runs = 0;
  for (size_t i = 0; i < N; ++i)
    if (!Continues(fields, i)) ++runs;
  return runs;
}

// R must be the RunCount of the same table. Header's 15 fields become 5 runs: 58 single bytes, the
// version, the 32-bit size, 8 values of 16 bits and the 256 orders.
template <size_t R, size_t N>
constexpr std::array<Run, R> Runs(const Field (&fields)[N]) {
  std::array<Run, R> runs{};
  size_t r = 0;
  for (size_t i = 0; i < N; ++i) {
    if (Continues(fields, i)) {
      // Field 0 never continues a run, so r is at least 1 here.
      runs[r - 1].count = runs[r - 1].count + fields[i].count;
    } else {
      runs[r++] = Run{fields[i].offset, fields[i].count, fields[i].width};
    }
  }
  return runs;
}
// The count is taken from the named constexpr table, since a function's own parameter could not
// serve as a template argument.
#define XM_RUNS(fields) Runs<RunCount(fields)>(fields)

constexpr auto kHeaderRuns = XM_RUNS(kHeader);
constexpr auto kPatternHeaderRuns = XM_RUNS(kPatternHeader);
constexpr auto kInstrumentHeadRuns = XM_RUNS(kInstrumentHead);
// Built from the model's offsets but in file order, so fields merge only where the model also
// keeps them side by side.
constexpr auto kInstrumentRuns = XM_RUNS(kInstrumentInModel);
constexpr auto kSampleHeaderRuns = XM_RUNS(kSampleHeader);
#undef XM_RUNS

// Values are stored in the host's order: the record then holds numbers.
void ReadRuns(bytes::ByteReader& in, void* record, const Run* runs, size_t count) {
  auto* base = static_cast<uint8_t*>(record);
  // The reader only moves forward, so the order of the runs decides which bytes a field gets; the
  // offset decides only where they are stored.
  for (const Run* run = runs; run != runs + count; ++run) {
    const Run& f = *run;
    for (uint32_t k = 0; k < f.count; ++k) {
      uint8_t* at = base + f.offset + static_cast<size_t>(k) * f.width;
      // Widths are 1, 2 or 4; the last branch takes whatever is neither 1 nor 2 as 4 bytes.
      if (f.width == 1) {
        *at = in.U8();
      } else if (f.width == 2) {
        // Copied bytewise because packed records put values at odd offsets, such as sampleCount at
        // 27.
        const uint16_t value = in.U16le();
        std::memcpy(at, &value, sizeof value);
      } else {
        const uint32_t value = in.U32le();
        std::memcpy(at, &value, sizeof value);
      }
    }
  }
}

}  // namespace

void Read(bytes::ByteReader& in, Header& out) { ReadRuns(in, &out, kHeaderRuns.data(), kHeaderRuns.size()); }
void Read(bytes::ByteReader& in, PatternHeader& out) {
  ReadRuns(in, &out, kPatternHeaderRuns.data(), kPatternHeaderRuns.size());
}
void Read(bytes::ByteReader& in, InstrumentHead& out) {
  ReadRuns(in, &out, kInstrumentHeadRuns.data(), kInstrumentHeadRuns.size());
}
// Takes the 208 bytes that follow an InstrumentHead. Members of the Instrument that the table does
// not name keep their values.
void Read(bytes::ByteReader& in, Instrument& out) {
  ReadRuns(in, &out, kInstrumentRuns.data(), kInstrumentRuns.size());
}
void Read(bytes::ByteReader& in, SampleHeader& out) {
  ReadRuns(in, &out, kSampleHeaderRuns.data(), kSampleHeaderRuns.size());
}

}  // namespace music::xm
