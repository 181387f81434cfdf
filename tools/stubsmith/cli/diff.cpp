// diff: an IPS or BPS patch made from two files, in the format the output's
// extension names (--ips or --bps name it outright).
#include <cstdio>
#include <cstring>

#include "tools/stubsmith/cli/cli.h"
#include "tools/stubsmith/formats/bps_diff.h"
#include "tools/stubsmith/formats/ips.h"
#include "tools/stubsmith/formats/wording.h"
#include "tools/stubsmith/ship/program_run.h"

namespace stubsmith {
namespace {

bool MakeIps(ByteSpan original, ByteSpan modified, Bytes& patch, std::string& error) {
  if (DiffIps(original, modified, patch, error)) return true;
  // DiffIps fails only where IPS cannot say it.
  error += "; a BPS patch can: give the output the extension .bps (or add --bps)";
  return false;
}

// With the patch on standard output, the report goes beside the messages.
std::FILE* ReportTo(const std::string& out) { return tools::IsStandardStream(out) ? stderr : stdout; }

void ReportIps(const std::string& out, const Bytes& patch) {
  IpsPatch parsed;
  std::string error;
  ParseIps(patch, 0, parsed, error);
  IpsStats s = Summarise(parsed);
  std::fprintf(ReportTo(out), "wrote %s: %s, %s written, %s of patch\n", OutputName(out).c_str(),
               Count(parsed.records.size(), "record", "records").c_str(),
               Count(s.bytesWritten, "byte", "bytes").c_str(), Count(patch.size(), "byte", "bytes").c_str());
  if (parsed.records.empty()) Note("diff", "the two files are identical; the patch changes nothing");
}

}  // namespace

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
  if (args.Has("ips") && args.Has("bps")) return Fail("diff", kExitBadUsage, "--ips and --bps: give one of them");
  const std::string out = args.Get("out");
  for (const std::string& in : args.positional)
    if (SamePath(in, out)) return Fail("diff", kExitBadUsage, "the output " + out + " is also an input");
  if (const int code = ReadOnce("diff", args.positional)) return code;
  if (const int code = MayWriteOver("diff", args, out, "is not an IPS or BPS patch", IsPatchFile)) return code;
  if (std::string why = JournalRefusal({args.positional[0], args.positional[1]}); !why.empty())
    return Fail("diff", kExitBadInput, why);
  const bool bps = args.Has("bps") || (!args.Has("ips") && LowerExtension(out) == ".bps");
  Bytes original, modified, patch;
  if (!ReadWholeFile(args.positional[0], original, error) || !ReadWholeFile(args.positional[1], modified, error))
    return Fail("diff", kExitBadInput, error);
  const bool same = original == modified;
  if (!(bps ? DiffBps(original, modified, patch, error) : MakeIps(original, modified, patch, error)) ||
      !WriteFileAtomically(out, patch, error))
    return Fail("diff", kExitBadInput, error);
  if (!bps) {
    ReportIps(out, patch);
    return kExitOk;
  }
  std::fprintf(ReportTo(out), "wrote %s: BPS patch of %s, for an original of %s and a result of %s\n",
               OutputName(out).c_str(), Count(patch.size(), "byte", "bytes").c_str(),
               Count(original.size(), "byte", "bytes").c_str(), Count(modified.size(), "byte", "bytes").c_str());
  if (same) Note("diff", "the two files are identical; the patch changes nothing");
  return kExitOk;
}

}  // namespace stubsmith
