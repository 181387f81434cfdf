// apply: the patch goes through the program's own passes, so what they do is
// what the program does, file for file and message for message.
#include <algorithm>
#include <cstdio>

#include "patch/passes.h"
#include "runtime/fs.h"
#include "runtime/io.h"
#include "tools/stubsmith/cli/cli.h"
#include "tools/stubsmith/ship/bps_file.h"
#include "tools/stubsmith/ship/program_run.h"

namespace stubsmith {
namespace {

// TARGET copied to a file of its own beside OUT, which the passes then
// patch; empty, with the reason, when that cannot be made (and then nothing
// of it is left behind).
fs::path WorkCopy(const fs::path& target, const fs::path& out, std::string& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path work = out.parent_path() / (out.filename().string() + ".tmp" + RandomSuffix());
    const int code = rtl::CopyToNewFile(target.string(), work.string());
    if (code == 0) return work;
    if (code != rtl::kNameTaken) {
      error = CauseOf(code);
      return fs::path();
    }
  }
  error = "no free name for a temporary file";
  return fs::path();
}

// TARGET patched where it is, with its backup when asked for.
int ApplyInPlace(const Arguments& args, const ProgramFile& program, const fs::path& target, const fs::path& absolute) {
  std::string error;
  const bool backup = args.Has("backup");
  ConsoleHost host("apply", absolute.string(), backup, args.Has("yes"), true);
  bool changed = false;
  if (!RunProgramPasses(program, host, error, &changed))
    return Fail("apply", kExitBadInput,
                error + "; " + target.string() + (changed ? " may hold part of the patch" : " is unchanged"));
  // The program goes on without its backup, and so did the passes; the
  // run did not do what was asked all the same.
  const auto made = std::find_if(host.Shown().begin(), host.Shown().end(), [](const std::string& text) {
    return text.rfind("Backup copy of the file: ", 0) == 0;
  });
  if (backup && made == host.Shown().end())
    return Fail("apply", kExitBadInput, "patched " + target.string() + ", but no backup copy was made");
  std::printf("patched %s\n", target.string().c_str());
  return kExitOk;
}

// With -o the target is judged first, as it is (a file the check refuses
// is never copied), then copied beside OUT; the passes patch the copy,
// which is renamed into place once they are through.
int ApplyToCopy(const Arguments& args, const ProgramFile& program, const fs::path& target, const fs::path& absolute) {
  std::string error;
  std::error_code ec;
  const std::string out = args.Get("out");
  std::vector<std::string> asked;
  if (program.Check()) {
    ConsoleHost judge("apply", absolute.string(), false, args.Has("yes"), true);
    const patch::PatchSession session{
        .FileName = absolute.string(), .ProgramPath = program.Path(), .Check = program.Check()};
    try {
      if (!patch::TargetAccepted(session, judge))
        return Fail("apply", kExitBadInput,
                    "the program leaves the file alone: " + judge.Shown().back() + "; " + out + " was not written");
    } catch (const rtl::IoError& e) {
      return Fail("apply", kExitBadInput, "cannot read " + target.string() + ": " + e.what());
    }
    asked = judge.Shown();
  }
  const fs::path work = WorkCopy(target, fs::absolute(out, ec), error);
  if (work.empty()) return Fail("apply", kExitBadInput, "cannot write " + out + ": " + error);
  ConsoleHost host("apply", work.string(), false, args.Has("yes"), true, std::move(asked));
  const bool ok = RunProgramPasses(program, host, error);
  std::error_code renamed;
  if (ok) fs::rename(work, out, renamed);
  if (!ok || renamed) fs::remove(work, ec);  // its own code: the rename's must not be lost
  if (!ok) return Fail("apply", kExitBadInput, error + "; " + out + " was not written");
  if (renamed) return Fail("apply", kExitBadInput, "cannot write " + out + ": " + renamed.message());
  std::printf("wrote %s\n", out.c_str());
  return kExitOk;
}

// A copy of TARGET under the first of TARGET_backup, TARGET_backup2, ...
// that nothing has; empty with the reason when none could be made.
fs::path BackUp(const fs::path& target, std::string& error) {
  for (int n = 1; n < 1000; ++n) {
    const fs::path name = target.string() + "_backup" + (n > 1 ? std::to_string(n) : "");
    const int code = rtl::CopyToNewFile(target.string(), name.string());
    if (code == 0) return name;
    if (code != rtl::kNameTaken) {
      error = "cannot make a backup copy of " + target.string() + ": " + CauseOf(code);
      return fs::path();
    }
  }
  error = "cannot make a backup copy of " + target.string() + ": no free name";
  return fs::path();
}

// A plain .bps, as BPS patchers apply one: checked whole against TARGET,
// then the result written to a new file that takes the place of OUT (or of
// TARGET: old or new at every instant, never half patched).
int ApplyPlainBps(const Arguments& args, const fs::path& patch, const fs::path& target) {
  std::string error;
  const bool toCopy = args.Has("out");
  const fs::path destination = toCopy ? fs::path(args.Get("out")) : target;
  const std::string untouched = toCopy ? destination.string() + " was not written" : target.string() + " is unchanged";
  if (std::string why = NotPatchable(target); !why.empty()) return Fail("apply", kExitBadInput, why);
  if (args.Has("backup")) {
    // A patch that the target does not take makes no backup.
    patch::bps::Report report;
    if (!CheckBpsFile(patch, &target, report, error)) return Fail("apply", kExitBadInput, error + "; " + untouched);
    const fs::path backup = BackUp(target, error);
    // As for the program's passes: --yes goes on without it.
    if (backup.empty() && !args.Has("yes")) return Fail("apply", kExitBadInput, error + "; " + untouched);
    if (backup.empty())
      Warning("apply", error + "; going on without it (--yes)");
    else
      std::printf("backup: %s\n", backup.string().c_str());
  }
  if (!ApplyBpsFile(patch, target, destination, toCopy ? nullptr : &target, error))
    return Fail("apply", kExitBadInput, error + "; " + untouched);
  std::printf(toCopy ? "wrote %s\n" : "patched %s\n", destination.string().c_str());
  return kExitOk;
}

}  // namespace

int RunApply(const Arguments& args, const Invocation&) {
  std::string error;
  if (!CheckUsage(args, "apply", {"the patch or shipped copy", "TARGET"}, {}, error))
    return Fail("apply", kExitBadUsage, error);
  const fs::path source = args.positional[0], target = args.positional[1];
  const bool toCopy = args.Has("out"), backup = args.Has("backup");
  if (toCopy && backup)
    return Fail("apply", kExitBadUsage, "--backup has nothing to do with -o: TARGET is left as it is");
  if (toCopy && (SamePath(args.Get("out"), target) || SamePath(args.Get("out"), source)))
    return Fail("apply", kExitBadUsage, "the output " + args.Get("out") + " is also an input");
  if (IsBpsFile(source)) return ApplyPlainBps(args, source, target);
  ProgramFile program;
  if (!program.Load(source, error)) return Fail("apply", kExitBadInput, error);
  if (std::string why = NotPatchable(target); !why.empty()) return Fail("apply", kExitBadInput, why);
  std::error_code ec;
  const fs::path absolute = fs::absolute(target, ec);
  return toCopy ? ApplyToCopy(args, program, target, absolute) : ApplyInPlace(args, program, target, absolute);
}

}  // namespace stubsmith
