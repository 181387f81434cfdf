// verify: the patch applied by the program's own passes to a temporary copy
// of ORIGINAL, and the result compared with MODIFIED.
#include <algorithm>
#include <cstdio>

#include "runtime/fs.h"
#include "tools/common/interrupt.h"
#include "tools/stubsmith/cli/cli.h"
#include "tools/stubsmith/formats/ips.h"
#include "tools/stubsmith/formats/wording.h"
#include "tools/stubsmith/ship/patch_kinds.h"
#include "tools/stubsmith/ship/program_run.h"
#include "tools/stubsmith/ship/shipped.h"

namespace stubsmith {
namespace {

bool WritesSomething(const ProgramFile& program) {
  Bytes contents;
  ShippedPatch shipped;
  std::string ignored;
  if (!ReadWholeFile(program.Path(), contents, ignored)) return true;
  const bool read = patch::HasHeader(contents) ? ParseIps(contents, 0, shipped.patch, ignored)
                                               : ReadShippedPatch(contents, shipped, ignored);
  return !read || Summarise(shipped.patch).writesAnything;
}

}  // namespace

int RunVerify(const Arguments& args, const Invocation&) {
  std::string error;
  if (!CheckUsage(args, "verify", {"the shipped copy", "ORIGINAL", "MODIFIED"}, {}, error))
    return Fail("verify", kExitBadUsage, error);
  const std::string original = args.positional[1], modified = args.positional[2];
  if (const int code = ReadOnce("verify", args.positional)) return code;
  // A patch from standard input is read once: a patch read where it is is
  // applied from a file of its own, anything else handed to the passes as
  // read.
  PipedFile pipedPatch;
  const bool patchPiped = tools::IsStandardStream(args.positional[0]);
  if (patchPiped && !pipedPatch.Read(error)) return Fail("verify", kExitBadInput, error);
  const PatchKind* const plain = patchPiped ? pipedPatch.Kind() : FileReadWhereItIs(tools::PathOf(args.positional[0]));
  if (patchPiped && plain && !pipedPatch.Keep(std::string("patch") + plain->extension, error))
    return Fail("verify", kExitBadInput, error);
  const std::string patchPath = patchPiped && plain ? pipedPatch.Path() : args.positional[0];
  ProgramFile program;
  Bytes wanted, piped;
  if ((!plain && !program.Load(patchPath, error, patchPiped ? &pipedPatch.Contents() : nullptr)) ||
      !ReadWholeFile(modified, wanted, error))
    return Fail("verify", kExitBadInput, error);
  const bool fromPipe = tools::IsStandardStream(original);
  if (std::string why = fromPipe ? "" : NotPatchable(original); !why.empty()) return Fail("verify", kExitBadInput, why);
  if (fromPipe && !ReadWholeFile(original, piped, error)) return Fail("verify", kExitBadInput, error);
  if (std::string why = JournalRefusal({original, modified}); !why.empty()) return Fail("verify", kExitBadInput, why);
  TempFolder folder;
  if (!folder.Why().empty())
    return Fail("verify", kExitBadInput, "cannot copy " + InputName(original) + ": " + folder.Why());
  // What comes through a pipe is put in the folder first, as the original.
  const std::string source = fromPipe ? folder.File("original") : original;
  if (fromPipe && !WriteFileAtomically(source, piped, error)) return Fail("verify", kExitBadInput, error);
  const std::string work = folder.File(fromPipe ? "patched" : tools::FileNameOf(original));
  if (plain) {
    // Such a patch writes a new file from the original, as apply does.
    if (!plain->writeResult(tools::PathOf(patchPath), tools::PathOf(source), tools::PathOf(work), error))
      return Fail("verify", kExitBadInput, pipedPatch.Shown(error));
  } else {
    // Not fs::copy_file: that keeps a read-only file's mode, and the passes
    // then cannot open the copy for writing.
    if (int code = rtl::CopyToNewFile(source, work))
      return Fail("verify", kExitBadInput, "cannot copy " + InputName(original) + ": " + CauseOf(code));
    ConsoleHost host("verify", work, false, false, false);
    host.StopsAnywhere();
    tools::HoldInterrupts hold;  // the passes stop at their next report and let go of the copy
    const bool ok = RunProgramPasses(program, host, error);
    hold.Release();
    if (tools::Interrupted() != 0) tools::EndAsInterrupted();
    if (!ok) return Fail("verify", kExitBadInput, error);
  }
  Bytes got, before;
  if (!ReadWholeFile(work, got, error) || !ReadWholeFile(source, before, error))
    return Fail("verify", kExitBadInput, error);
  // MODIFIED given twice: the result equals it, but the patch did nothing.
  // (A patch that writes nothing, made from two equal files, is verified; a
  // BPS patch checks its original's CRC-32 itself.)
  if (!plain && got == before && WritesSomething(program))
    return Fail("verify", kExitBadInput,
                "the patch changes nothing on " + InputName(original) +
                    ": it already holds every byte the patch writes; is it the modified file, not the original?");
  const size_t common = std::min(got.size(), wanted.size());
  const size_t first = std::mismatch(got.begin(), got.begin() + common, wanted.begin()).first - got.begin();
  if (first < common) {
    char was[8], want[8];  // only the bytes through a buffer: a long file name would not fit one
    std::snprintf(was, sizeof was, "0x%02X", got[first]);
    std::snprintf(want, sizeof want, "0x%02X", wanted[first]);
    return Fail("verify", kExitBadInput,
                "the patched " + InputName(original) + " differs at offset " + HexOffset(first) + ": " + was +
                    " where " + tools::FileNameOf(InputName(modified)) + " has " + want);
  }
  if (got.size() != wanted.size())
    return Fail("verify", kExitBadInput,
                "the patched " + InputName(original) + " is " + Count(got.size(), "byte", "bytes") + ", " +
                    InputName(modified) + " " + Count(wanted.size(), "byte", "bytes") + " (they differ from offset " +
                    HexOffset(common) + " on)");
  std::printf("verified: %s turns %s into %s\n", InputName(args.positional[0]).c_str(), InputName(original).c_str(),
              InputName(modified).c_str());
  return kExitOk;
}

}  // namespace stubsmith
