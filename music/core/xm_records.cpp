// Reading the declared XM records field by field through the bounded reader.
#include "music/core/xm_records.h"

#include <cstring>

namespace music::xm {

namespace {

void Read(bytes::ByteReader& in, uint8_t* out, size_t count) {
  const bytes::ByteSpan span = in.Span(count);
  if (span.size() == count) std::memcpy(out, span.data(), count);
  else std::memset(out, 0, count);
}

void Read(bytes::ByteReader& in, EnvelopePoint (&points)[12]) {
  for (EnvelopePoint& point : points) {
    point.x = in.U16le();
    point.y = in.U16le();
  }
}

int8_t I8(bytes::ByteReader& in) { return static_cast<int8_t>(in.U8()); }

}  // namespace

void Read(bytes::ByteReader& in, Header& out) {
  Read(in, out.text, sizeof out.text);
  out.headerSize = in.U32le();
  out.songLength = in.U16le();
  out.restart = in.U16le();
  out.channels = in.U16le();
  out.patterns = in.U16le();
  out.instruments = in.U16le();
  out.flags = in.U16le();
  out.tempo = in.U16le();
  out.bpm = in.U16le();
  Read(in, out.orders, sizeof out.orders);
}

void Read(bytes::ByteReader& in, PatternHeader& out) {
  out.headerSize = in.U32le();
  out.packing = in.U8();
  out.rows = in.U16le();
  out.packedSize = in.U16le();
}

void Read(bytes::ByteReader& in, InstrumentHead& out) {
  out.headerSize = in.U32le();
  Read(in, out.name, sizeof out.name);
  out.type = in.U8();
  out.sampleCount = in.U16le();
  out.sampleHeaderSize = in.U32le();
}

void Read(bytes::ByteReader& in, InstrumentBody& out) {
  Read(in, out.sampleMap, sizeof out.sampleMap);
  Read(in, out.volEnv);
  Read(in, out.panEnv);
  uint8_t* const counts[] = {&out.volPoints,   &out.panPoints,  &out.volSustain, &out.volLoopStart,
                             &out.volLoopEnd,  &out.panSustain, &out.panLoopStart, &out.panLoopEnd,
                             &out.volType,     &out.panType,    &out.vibType,    &out.vibSweep,
                             &out.vibDepth,    &out.vibRate};
  for (uint8_t* field : counts) *field = in.U8();
  out.fadeout = in.U16le();
}

void Read(bytes::ByteReader& in, SampleHeader& out) {
  out.length = in.U32le();
  out.loopStart = in.U32le();
  out.loopLength = in.U32le();
  out.volume = in.U8();
  out.finetune = I8(in);
  out.type = in.U8();
  out.panning = in.U8();
  out.relativeNote = I8(in);
  out.packing = in.U8();
  Read(in, out.name, sizeof out.name);
}

}  // namespace music::xm
