// diff: an IPS patch made from two files.
#include <cstdio>
#include <cstring>

#include "tools/stubsmith/cli/cli.h"
#include "tools/stubsmith/formats/ips.h"
#include "tools/stubsmith/formats/wording.h"

namespace stubsmith {

bool IsPatchFile(const OutputPlace& place) {
  const auto starts = [&](const char* magic) {
    const size_t n = std::strlen(magic);
    return place.head.size() >= n && std::memcmp(place.head.data(), magic, n) == 0;
  };
  return starts("PATCH") || starts("BPS1");
}

int RunDiff(const Arguments& args, const Invocation&) {
  std::string error;
  if (!CheckUsage(args, "diff", {"ORIGINAL", "MODIFIED"}, {"out"}, error)) return Fail("diff", kExitBadUsage, error);
  const std::string out = args.Get("out");
  for (const std::string& in : args.positional)
    if (SamePath(in, out)) return Fail("diff", kExitBadUsage, "the output " + out + " is also an input");
  if (const int code = ReadOnce("diff", args.positional)) return code;
  if (const int code = MayWriteOver("diff", args, out, "is not an IPS or BPS patch", IsPatchFile)) return code;
  Bytes original, modified, patch;
  if (!ReadWholeFile(args.positional[0], original, error) || !ReadWholeFile(args.positional[1], modified, error) ||
      !DiffIps(original, modified, patch, error) || !WriteFileAtomically(out, patch, error))
    return Fail("diff", kExitBadInput, error);
  IpsPatch parsed;
  ParseIps(patch, 0, parsed, error);
  IpsStats s = Summarise(parsed);
  // With the patch on standard output, the report goes beside the messages.
  std::fprintf(tools::IsStandardStream(out) ? stderr : stdout, "wrote %s: %s, %s written, %s of patch\n",
               OutputName(out).c_str(), Count(parsed.records.size(), "record", "records").c_str(),
               Count(s.bytesWritten, "byte", "bytes").c_str(), Count(patch.size(), "byte", "bytes").c_str());
  if (parsed.records.empty()) Note("diff", "the two files are identical; the patch changes nothing");
  return kExitOk;
}

}  // namespace stubsmith
