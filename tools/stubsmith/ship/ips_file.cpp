// IPS in stubsmith: its row of the patch formats. A plain .ips is handed to
// the program's passes as a shipped copy's patch is, so the row has no file
// functions.
#include "tools/stubsmith/formats/ips.h"
#include "tools/stubsmith/formats/wording.h"
#include "tools/stubsmith/ship/patch_kinds.h"

namespace stubsmith {
namespace {

bool Diff(ByteSpan original, ByteSpan modified, Bytes& patch, std::string& error) {
  if (DiffIps(original, modified, patch, error)) return true;
  // DiffIps fails only where IPS cannot say it.
  error += "; a BPS patch can: give the output the extension .bps (or add --bps)";
  return false;
}

std::string Wrote(ByteSpan, ByteSpan, ByteSpan patch, bool& changesNothing) {
  IpsPatch parsed;
  std::string error;
  ParseIps(patch, 0, parsed, error);
  const IpsStats s = Summarise(parsed);
  changesNothing = parsed.records.empty();
  return Count(parsed.records.size(), "record", "records") + ", " + Count(s.bytesWritten, "byte", "bytes") +
         " written, " + Count(patch.size(), "byte", "bytes") + " of patch";
}

bool ReadPayload(ByteSpan file, size_t start, ShippedPatch& out, std::string& error) {
  return ParseIps(file, start, out.patch, error);
}

bool AcceptPayload(ByteSpan bytes, bool force, std::vector<std::string>& warnings, std::string& error) {
  IpsPatch patch;
  if (!ParseIps(bytes, 0, patch, error)) return false;
  if (size_t more = RecordsAfterTerminator(bytes, patch); more > 0 && !force) {
    error = "a record at offset 0x454F46 ends the patch after " + Count(patch.records.size(), "record", "records") +
            ": the program stops there and never applies the " + Count(more, "record", "records") +
            " after it (give --force to ship it all the same)";
    return false;
  }
  warnings = IpsWarnings(bytes, patch);
  return true;
}

}  // namespace

// --original adds the check record; a plain .ips goes to the passes.
extern const PatchKind kIpsKind = {
    .name = "IPS",
    .article = "an",
    .header = "PATCH",
    .extension = ".ips",
    .option = "ips",
    .diff = Diff,
    .wrote = Wrote,
    .originalRefusal = nullptr,
    .checkFile = nullptr,
    .writeResult = nullptr,
    .readPayload = ReadPayload,
    .acceptPayload = AcceptPayload,
};

}  // namespace stubsmith
