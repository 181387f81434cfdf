// The records of an XM file as stored: every field in file order with its
// offset and size, little-endian, without padding (each record's size is
// asserted). The loader reads them whole from zero-filled buffers through the
// bounded reader; nothing else in the player knows an offset of the format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_reader.h"

namespace music {
struct Instrument;
}

namespace music::xm {

#pragma pack(push, 1)

struct EnvelopePoint {  // offset size
  uint16_t x;           //  0  2   tick
  uint16_t y;           //  2  2   value 0..64
};

// The module header. Its size field counts from its own offset (60).
struct Header {          // offset size
  uint8_t idText[17];    //   0  17  "Extended Module: "
  uint8_t title[20];     //  17  20
  uint8_t eofByte;       //  37   1  0x1A
  uint8_t tracker[20];   //  38  20  name of the tracker that saved it
  uint16_t version;      //  58   2
  uint32_t headerSize;   //  60   4  bytes from offset 60 to the first pattern
  uint16_t songLength;   //  64   2  orders in use, 1..256
  uint16_t restart;      //  66   2  order the song loops to
  uint16_t channels;     //  68   2  low byte 1..64; high byte: H's first memory
  uint16_t patterns;     //  70   2  patterns stored
  uint16_t instruments;  //  72   2  low byte counts
  uint16_t flags;        //  74   2  bit 0: linear frequency table
  uint16_t tempo;        //  76   2  ticks per row
  uint16_t bpm;          //  78   2
  uint8_t orders[256];   //  80 256  pattern of each order
};
static_assert(sizeof(Header) == 336, "the XM header is 336 bytes");

struct PatternHeader {  // offset size
  uint32_t headerSize;  //  0  4   not used: the header is always 9 bytes
  uint8_t packing;      //  4  1   always 0
  uint16_t rows;        //  5  2
  uint16_t packedSize;  //  7  2   bytes of packed cells behind the header
};
static_assert(sizeof(PatternHeader) == 9, "the pattern header is 9 bytes");

// The first part of an instrument header, in every instrument.
struct InstrumentHead {       // offset size
  uint32_t headerSize;        //  0   4  from offset 0 to the first sample header
  uint8_t name[22];           //  4  22
  uint8_t type;               // 26   1
  uint16_t sampleCount;       // 27   2  low byte counts
  uint32_t sampleHeaderSize;  // 29   4  only when there are samples
};
static_assert(sizeof(InstrumentHead) == 33, "the instrument head is 33 bytes");

// The rest, stored only when the instrument has samples.
struct InstrumentBody {      // offset size (from the instrument's start)
  uint8_t sampleMap[96];     //  33  96  sample of each note
  EnvelopePoint volEnv[12];  // 129  48
  EnvelopePoint panEnv[12];  // 177  48
  uint8_t volPoints;         // 225   1
  uint8_t panPoints;         // 226   1
  uint8_t volSustain;        // 227   1
  uint8_t volLoopStart;      // 228   1
  uint8_t volLoopEnd;        // 229   1
  uint8_t panSustain;        // 230   1
  uint8_t panLoopStart;      // 231   1
  uint8_t panLoopEnd;        // 232   1
  uint8_t volType;           // 233   1  bit 0 on, 1 sustain, 2 loop
  uint8_t panType;           // 234   1
  uint8_t vibType;           // 235   1
  uint8_t vibSweep;          // 236   1
  uint8_t vibDepth;          // 237   1
  uint8_t vibRate;           // 238   1
  uint16_t fadeout;          // 239   2
};
static_assert(sizeof(InstrumentBody) == 208, "the instrument body is 208 bytes");

struct SampleHeader {   // offset size
  uint32_t length;      //  0  4   bytes
  uint32_t loopStart;   //  4  4   bytes
  uint32_t loopLength;  //  8  4   bytes
  uint8_t volume;       // 12  1
  int8_t finetune;      // 13  1
  uint8_t type;         // 14  1   bits 0-1 loop type, bit 4 16-bit data
  uint8_t panning;      // 15  1
  int8_t relativeNote;  // 16  1
  uint8_t packing;      // 17  1   0xAD: 4-bit delta-table packed
  uint8_t name[22];     // 18 22
};
static_assert(sizeof(SampleHeader) == 40, "the sample header is 40 bytes");

#pragma pack(pop)

constexpr uint8_t kLoopTypeBits = 3;    // SampleHeader::type
constexpr uint8_t kSample16Bit = 0x10;  // SampleHeader::type
constexpr uint16_t kLinearTable = 1;    // Header::flags
constexpr uint8_t kPacked4Bit = 0xAD;   // SampleHeader::packing
// A 4-bit packed sample's data start with a table of 16 signed deltas.
constexpr uint32_t kDeltaTableBytes = 16;

// Each record from the bytes in front of the reader, field by field in the
// order declared above; bytes the reader lacks read as 0.
void Read(bytes::ByteReader& in, Header& out);
void Read(bytes::ByteReader& in, PatternHeader& out);
void Read(bytes::ByteReader& in, InstrumentHead& out);
// The body goes straight into the model's instrument, each field where it
// keeps it (the sample map, envelopes, their counts, types, vibrato, fadeout).
void Read(bytes::ByteReader& in, Instrument& out);
void Read(bytes::ByteReader& in, SampleHeader& out);

}  // namespace music::xm
