#include "tools/stubsmith/ship/verified.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "tools/stubsmith/formats/pe.h"

namespace stubsmith {
namespace {

bool FindCheckResource(ByteSpan image, FileSpan& span, std::string& error) {
  if (!FindNamedResource(image, patch::kCheckResourceType, patch::kCheckResourceName, span, error)) return false;
  if (span.size != patch::kCheckRecordSize) {
    error = "the stub's FILECHECK resource has " + std::to_string(span.size) + " bytes, not " +
            std::to_string(patch::kCheckRecordSize);
    return false;
  }
  return true;
}

}  // namespace

patch::FileStamp StampOf(ByteSpan bytes) {
  patch::Crc32 crc;
  crc.Update(bytes.data(), bytes.size());
  return {bytes.size(), crc.Value()};
}

bool MakeCheckRecord(ByteSpan original, ByteSpan result, patch::CheckRecord& out, std::string& error) {
  // Both conditions must hold. A 20 MiB result of a 20 MiB original passes, while a 17 MiB result
  // of a 1 MiB original is refused.
  if (result.size() > original.size() && result.size() > kIpsReach) {
    error = "the result (" + std::to_string(result.size()) +
            " bytes) is larger than the original and than the 16 MiB + 64 KiB an IPS patch can grow a file to";
    return false;
  }
  // 0xFFFFFFFF bytes still pass. The test comes before the stamps, so no checksum is computed for
  // a file that is refused.
  for (const uint64_t size : {uint64_t{original.size()}, uint64_t{result.size()}})
    if (size > 0xFFFFFFFFu) {
      error = "a file of " + std::to_string(size) + " bytes is too large to check (at most 4 GiB - 1)";
      return false;
    }
  out = {StampOf(original), StampOf(result)};
  return true;
}

bool SameResult(ByteSpan modified, ByteSpan computed, std::string& error) {
  if (modified.size() == computed.size() && std::equal(modified.begin(), modified.end(), computed.begin())) return true;
  size_t at = 0;
  while (at < modified.size() && at < computed.size() && modified[at] == computed[at]) ++at;
  // A difference inside the common length is reported by offset, even if the sizes differ too. If
  // one file is the beginning of the other, as with 3 equal bytes against 4, the scan runs off the
  // shorter one and the sizes are named.
  if (at < modified.size() && at < computed.size())
    error = "they first differ at " + HexOffset(at);
  else
    error = "the patch makes " + std::to_string(computed.size()) + " bytes, the modified file has " +
            std::to_string(modified.size());
  return false;
}

PastTheEnd GapsPastTheEnd(const IpsPatch& patch, uint64_t originalSize) {
  std::vector<std::pair<uint64_t, uint64_t>> written;  // [from, to) beyond the end
  for (const IpsRecord& r : patch.records)
    if (r.length > 0 && r.End() > originalSize)
      written.emplace_back(std::max<uint64_t>(r.offset, originalSize), r.End());
  std::sort(written.begin(), written.end());
  PastTheEnd out;
  uint64_t reached = originalSize;
  for (const auto& [from, to] : written) {
    if (from > reached) {
      if (out.gapBytes == 0) out.firstGap = reached, out.firstRecordPast = from;
      out.gapBytes += from - reached;
    }
    reached = std::max(reached, to);
  }
  return out;
}

bool WriteCheckRecord(Bytes& image, const patch::CheckRecord& record, std::string& error) {
  FileSpan span;
  if (!FindCheckResource(image, span, error)) {
    error += " (a patcher.exe from before verified copies?)";
    return false;
  }
  // The encoder gets no length; the size check in FindCheckResource is what ensures the room.
  patch::EncodeCheckRecord(record, image.data() + span.offset);
  return true;
}

std::optional<patch::CheckRecord> ReadCheckRecord(ByteSpan image) {
  FileSpan span;
  std::string ignored;
  if (!FindCheckResource(image, span, ignored)) return std::nullopt;
  return patch::DecodeCheckRecord(image.data() + span.offset, span.size);
}

std::string StampText(const patch::FileStamp& stamp) {
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08X", stamp.crc);
  return std::to_string(stamp.size) + " bytes, CRC-32 " + crc;
}

}  // namespace stubsmith
