// The IPS format as the program reads it, for everything that reads it from
// a byte span instead of walking a file: the tools, the tests and the fuzz
// targets. The program's own walk over rtl::File (record_walk) is the
// reference; a differential fuzz target keeps the two in step.
//
// The header, the marker and the decoder live in ips_format.cpp, which the
// program never links: the 9 marker bytes must not occur in its image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace patch {

// The offset that stands for the terminator "EOF".
inline constexpr uint32_t kTerminator = 0x454F46;
inline constexpr uint32_t kMaxOffset = 0xFFFFFF;
inline constexpr uint32_t kMaxSize = 0xFFFF;
// The last position a record can write: a 65535-byte record at 0xFFFFFF.
inline constexpr uint64_t kLastReachable = uint64_t{kMaxOffset} + kMaxSize - 1;
inline constexpr size_t kHeaderSize = 5;  // "PATCH"
inline constexpr size_t kMarkerSize = 9;  // four zero bytes, then the header
// The largest file a patch can have grown: the last byte a plain record at
// the top offset reaches, rounded up to 16 MiB + 64 KiB.
inline constexpr uint64_t kIpsReach = (16u << 20) + (64u << 10);

// The text the locator compares each 9-byte window with. Only the marker
// bytes (four zero bytes and the header) render as this text; the image
// holds the text, never the bytes.
inline constexpr const char* kMarkerText = "00008065846772";

struct IpsRecord {
  size_t at = 0;  // position of the record's offset field in the bytes
  uint32_t offset = 0;
  bool run = false;
  uint32_t length = 0;                                        // data bytes, or the run's count
  uint8_t value = 0;                                          // run only
  size_t dataAt = 0;                                          // plain only: position of the data in the bytes
  uint64_t End() const { return uint64_t{offset} + length; }  // one past the last byte written
};

enum class IpsEnd {
  Terminator,  // a complete patch
  NoHeader,    // no "PATCH" at the start
  CutShort,    // the bytes end inside a record or before the terminator
};

struct IpsList {
  std::vector<IpsRecord> records;  // the complete records, in payload order
  IpsEnd end = IpsEnd::NoHeader;
  size_t start = 0;  // position of the header
  // Terminator: its position. CutShort: where the record that runs out (or
  // the missing terminator) starts. NoHeader: start.
  size_t stop = 0;
  size_t after = 0;  // one past the terminator (Terminator only)
  bool Complete() const { return end == IpsEnd::Terminator; }
};

// The records of the patch whose header is at bytes[start], read as the
// program's walk reads them: the first offset 0x454F46 ends the list and
// nothing after it is looked at.
IpsList DecodeIps(std::span<const uint8_t> bytes, size_t start = 0);

// Whether bytes[at...] starts with the header "PATCH".
bool HasHeader(std::span<const uint8_t> bytes, size_t at = 0);

// The position of the first marker (four zero bytes and "PATCH"), where the
// program's locator stops; the header is 4 bytes further on.
std::optional<size_t> FindMarker(std::span<const uint8_t> file);

// Every position of the marker in bytes, in order.
std::vector<size_t> FindMarkers(std::span<const uint8_t> bytes);

// The marker's bytes, put together when asked for (see above).
std::array<uint8_t, kMarkerSize> MarkerBytes();

}  // namespace patch
