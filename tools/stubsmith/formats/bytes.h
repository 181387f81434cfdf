// Byte helpers of stubsmith: the shared bounded reader and search, and writers for the
// few fields the tool produces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_reader.h"
#include "common/byte_search.h"

namespace stubsmith {

using Bytes = std::vector<uint8_t>;
using bytes::ByteReader;
using bytes::ByteSpan;
using bytes::FindAll;

inline void PutU16le(Bytes& out, uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back(v >> 8 & 0xFF);
}
inline void PutU32le(Bytes& out, uint32_t v) {
  PutU16le(out, v & 0xFFFF);
  PutU16le(out, v >> 16);
}
inline void PutU16be(Bytes& out, uint32_t v) {
  out.push_back(v >> 8 & 0xFF);
  out.push_back(v & 0xFF);
}
inline void PutU24be(Bytes& out, uint32_t v) {
  out.push_back(v >> 16 & 0xFF);
  PutU16be(out, v & 0xFFFF);
}
inline void PutText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// "0x1A2B3C" for messages.
std::string HexOffset(uint64_t value);

}  // namespace stubsmith
