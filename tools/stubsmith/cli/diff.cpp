// diff: a patch made from two files, in the format the output's extension
// names (an option such as --bps names it outright).
#include <cstdio>

#include "tools/stubsmith/cli/cli.h"
#include "tools/stubsmith/ship/patch_kinds.h"
#include "tools/stubsmith/ship/program_run.h"

namespace stubsmith {
namespace {

// With the patch on standard output, the report goes beside the messages.
std::FILE* ReportTo(const std::string& out) { return tools::IsStandardStream(out) ? stderr : stdout; }

// The format the options name, else the one the output's extension names,
// else the first; null with the message when two options are given.
const PatchKind* KindFor(const Arguments& args, const std::string& out, std::string& error) {
  const PatchKind* named = nullptr;
  for (size_t i = 0; i < PatchKindCount(); ++i) {
    const PatchKind* kind = PatchKinds()[i];
    if (!args.Has(kind->option)) continue;
    if (named) {
      error = std::string("--") + named->option + " and --" + kind->option + ": give one of them";
      return nullptr;
    }
    named = kind;
  }
  if (named) return named;
  for (size_t i = 0; i < PatchKindCount(); ++i)
    if (LowerExtension(out) == PatchKinds()[i]->extension) return PatchKinds()[i];
  return PatchKinds()[0];
}

}  // namespace

bool IsPatchFile(const OutputPlace& place) { return KindOf(place.head) != nullptr; }

int RunDiff(const Arguments& args, const Invocation&) {
  std::string error;
  if (!CheckUsage(args, "diff", {"ORIGINAL", "MODIFIED"}, {"out"}, error)) return Fail("diff", kExitBadUsage, error);
  const PatchKind* const kind = KindFor(args, args.Get("out"), error);
  if (!kind) return Fail("diff", kExitBadUsage, error);
  const std::string out = args.Get("out");
  for (const std::string& in : args.positional)
    if (SamePath(in, out)) return Fail("diff", kExitBadUsage, "the output " + out + " is also an input");
  if (const int code = ReadOnce("diff", args.positional)) return code;
  if (const int code = MayWriteOver("diff", args, out, ("is not " + AnyPatch()).c_str(), IsPatchFile)) return code;
  if (std::string why = JournalRefusal({args.positional[0], args.positional[1]}); !why.empty())
    return Fail("diff", kExitBadInput, why);
  Bytes original, modified, patch;
  if (!ReadWholeFile(args.positional[0], original, error) || !ReadWholeFile(args.positional[1], modified, error))
    return Fail("diff", kExitBadInput, error);
  if (!kind->diff(original, modified, patch, error) || !WriteFileAtomically(out, patch, error))
    return Fail("diff", kExitBadInput, error);
  bool changesNothing = false;
  const std::string wrote = kind->wrote(original, modified, patch, changesNothing);
  std::fprintf(ReportTo(out), "wrote %s: %s\n", OutputName(out).c_str(), wrote.c_str());
  if (changesNothing) Note("diff", "the two files are identical; the patch changes nothing");
  return kExitOk;
}

}  // namespace stubsmith
