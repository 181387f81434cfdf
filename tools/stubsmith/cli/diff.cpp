// diff: an IPS patch made from two files.
#include <cstdio>

#include "tools/stubsmith/cli/cli.h"
#include "tools/stubsmith/formats/ips.h"
#include "tools/stubsmith/formats/wording.h"
#include "tools/stubsmith/ship/program_run.h"

namespace stubsmith {

int RunDiff(const Arguments& args, const Invocation&) {
  std::string error;
  if (!CheckUsage(args, "diff", {"ORIGINAL", "MODIFIED"}, {"out"}, error)) return Fail("diff", kExitBadUsage, error);
  const fs::path out = args.Get("out");
  for (const std::string& in : args.positional)
    if (SamePath(in, out)) return Fail("diff", kExitBadUsage, "the output " + out.string() + " is also an input");
  if (std::string why = JournalRefusal({args.positional[0], args.positional[1]}); !why.empty())
    return Fail("diff", kExitBadInput, why);
  Bytes original, modified, patch;
  if (!ReadWholeFile(args.positional[0], original, error) || !ReadWholeFile(args.positional[1], modified, error) ||
      !DiffIps(original, modified, patch, error) || !WriteFileAtomically(out, patch, error))
    return Fail("diff", kExitBadInput, error);
  IpsPatch parsed;
  ParseIps(patch, 0, parsed, error);
  IpsStats s = Summarise(parsed);
  std::printf("wrote %s: %s, %s written, %s of patch\n", out.string().c_str(),
              Count(parsed.records.size(), "record", "records").c_str(), Count(s.bytesWritten, "byte", "bytes").c_str(),
              Count(patch.size(), "byte", "bytes").c_str());
  if (parsed.records.empty()) Note("diff", "the two files are identical; the patch changes nothing");
  return kExitOk;
}

}  // namespace stubsmith
