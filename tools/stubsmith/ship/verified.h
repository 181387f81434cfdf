// Verified copies: the check record (patch/file_check.h) that tells the
// program the size and CRC-32 of the file a patch was made for and of the
// patched result. Made from the original and the result, written into the
// stub's FILECHECK resource in place, read back for check and verify.
#pragma once

#include <optional>
#include <string>

#include "patch/file_check.h"
#include "tools/stubsmith/formats/bytes.h"
#include "tools/stubsmith/formats/ips.h"

namespace stubsmith {

using patch::kIpsReach;

patch::FileStamp StampOf(ByteSpan bytes);

// The record for original and the result of patching it. Fails, saying why,
// when a size does not fit the record's 32 bits, or when the result is larger
// than the original and than anything an IPS patch can grow a file to.
bool MakeCheckRecord(ByteSpan original, ByteSpan result, patch::CheckRecord& out, std::string& error);

// When modified was given beside the original: it must be exactly what the
// patch makes of the original (computed). The error names the first
// difference ("they first differ at 0x1A2B").
bool SameResult(ByteSpan modified, ByteSpan computed, std::string& error);

// What a patch makes of a file of originalSize bytes beyond its end: the
// stretches no record writes, which the target fills with zeros. A wrong
// original, one much shorter than the patch's own, shows as such a stretch
// before the records that lie far past its end.
struct PastTheEnd {
  uint64_t gapBytes = 0;         // zeros no record writes, in all
  uint64_t firstGap = 0;         // where the first such stretch starts
  uint64_t firstRecordPast = 0;  // the lowest offset of a record that starts past the end
};
PastTheEnd GapsPastTheEnd(const IpsPatch& patch, uint64_t originalSize);

// Fills the FILECHECK resource of a stub image (a plain patcher.exe holds it
// zero-filled). Fails when the stub has none, or one of another size.
bool WriteCheckRecord(Bytes& image, const patch::CheckRecord& record, std::string& error);

// The filled record of a shipped copy; nullopt for a copy made without one.
std::optional<patch::CheckRecord> ReadCheckRecord(ByteSpan image);

// "36 bytes, CRC-32 1A2B3C4D", for check and verify.
std::string StampText(const patch::FileStamp& stamp);

}  // namespace stubsmith
