// The writers beside ByteReader: fields appended to a byte vector, or stored
// in place, in an explicit byte order. Every tool and test fixture that
// writes a binary format (PE, BMP, IPS, WAV, XM) writes through these.
#pragma once

#include <cstdint>
#include <vector>

namespace bytes {

inline void PutU8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
inline void PutU16le(std::vector<uint8_t>& out, uint32_t v) {
  PutU8(out, v);
  PutU8(out, v >> 8);
}
inline void PutU32le(std::vector<uint8_t>& out, uint32_t v) {
  PutU16le(out, v);
  PutU16le(out, v >> 16);
}
inline void PutU16be(std::vector<uint8_t>& out, uint32_t v) {
  PutU8(out, v >> 8);
  PutU8(out, v);
}
inline void PutU24be(std::vector<uint8_t>& out, uint32_t v) {
  PutU8(out, v >> 16);
  PutU16be(out, v);
}

inline void StoreU16le(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32le(uint8_t* at, uint32_t v) {
  StoreU16le(at, v);
  StoreU16le(at + 2, v >> 16);
}

}  // namespace bytes
