// IPS patches in stubsmith: reading them with the one decoder (with messages
// that name what is wrong), making a patch from two files, and what `check`
// reports about one (ips_report.cpp).
#pragma once

#include <string>

#include "patch/ips/ips_format.h"
#include "tools/stubsmith/formats/bytes.h"
#include "tools/stubsmith/formats/wording.h"

namespace stubsmith {

using IpsRecord = patch::IpsRecord;
using IpsPatch = patch::IpsList;

// Reads the patch whose header is at bytes[start], as the program does: the
// first offset 0x454F46 ends it. Fails with a message naming the record that
// is cut short, or the missing header or terminator.
bool ParseIps(ByteSpan bytes, size_t start, IpsPatch& out, std::string& error);

// The patch that turns original into modified. Fails when modified is shorter
// (IPS cannot shrink a file) or a difference lies beyond what a record can
// reach. Its records never overlap and never start at 0x454F46.
bool DiffIps(ByteSpan original, ByteSpan modified, Bytes& patch, std::string& error);

// What other patchers may read differently, one line per finding.
std::vector<std::string> IpsWarnings(ByteSpan bytes, const IpsPatch& patch);

// Records after the terminator that patchers reading on would apply: a
// terminator that is really a record at 0x454F46. 0 when none follow.
size_t RecordsAfterTerminator(ByteSpan bytes, const IpsPatch& patch);

struct IpsStats {
  uint64_t bytesWritten = 0;   // data bytes plus run counts
  uint64_t highestOffset = 0;  // last position written; 0 when nothing is written
  bool writesAnything = false;
};
IpsStats Summarise(const IpsPatch& patch);

// The records that share a written position with each record (numbers from
// 1, at most kOverlapsShown of them) and how many there are in all.
struct RecordOverlaps {
  static constexpr size_t kOverlapsShown = 3;
  std::vector<size_t> some;
  size_t count = 0;
};
std::vector<RecordOverlaps> FindOverlaps(const IpsPatch& patch);

// `check -v`: one line per record (number, offset, size, kind, end, overlaps).
std::string RecordTable(const IpsPatch& patch);

}  // namespace stubsmith
