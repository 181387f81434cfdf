// IPS patches: reading and validating, the report of `check`, and making a
// patch from two files.
#pragma once

#include <string>

#include "tools/stubsmith/bytes.h"

namespace stubsmith {

inline constexpr uint32_t kIpsTerminator = 0x454F46;  // "EOF" in the place of an offset
inline constexpr uint32_t kIpsMaxOffset = 0xFFFFFF;
inline constexpr uint32_t kIpsMaxSize = 0xFFFF;

struct IpsRecord {
  uint32_t offset = 0;
  bool run = false;
  uint32_t length = 0;  // data bytes, or the run's count
  uint8_t value = 0;    // run only
  size_t dataAt = 0;    // plain only: position of the data in the patch bytes
  uint64_t End() const { return uint64_t{offset} + length; }  // one past the last byte written
};

struct IpsPatch {
  std::vector<IpsRecord> records;
  size_t start = 0;       // position of "PATCH"
  size_t terminator = 0;  // position of "EOF"
  size_t end = 0;         // one past the terminator
};

// Reads the patch whose header is at bytes[start], as the program does: the
// first offset 0x454F46 ends it. Fails with a message naming the record that
// is cut short, or the missing header or terminator.
bool ParseIps(ByteSpan bytes, size_t start, IpsPatch& out, std::string& error);

// What other patchers may read differently, one line per finding.
std::vector<std::string> IpsWarnings(ByteSpan bytes, const IpsPatch& patch);

struct IpsStats {
  uint64_t bytesWritten = 0;  // data bytes plus run counts
  uint64_t highestOffset = 0; // last position written; 0 when nothing is written
  bool writesAnything = false;
};
IpsStats Summarise(const IpsPatch& patch);

// The patch that turns original into modified. Fails when modified is shorter
// (IPS cannot shrink a file) or a difference lies beyond what a record can reach.
bool DiffIps(ByteSpan original, ByteSpan modified, Bytes& patch, std::string& error);

}  // namespace stubsmith
