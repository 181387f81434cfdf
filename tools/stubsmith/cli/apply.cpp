// apply: the patch goes through the program's own passes, so what they do is
// what the program does, file for file and message for message.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "patch/steps.h"
#include "runtime/fs.h"
#include "runtime/io.h"
#include "tools/common/interrupt.h"
#include "tools/stubsmith/cli/cli.h"
#include "tools/stubsmith/ship/patch_kinds.h"
#include "tools/stubsmith/ship/program_run.h"

namespace stubsmith {
namespace {

// The file the passes patch for -o: a temporary of ours beside OUT (in the
// private folder when OUT is standard output or a device), held while the
// run lives and removed by an interrupt, holding TARGET's bytes.
class WorkCopy {
 public:
  ~WorkCopy() {
    if (file_) std::fclose(file_);
    if (!name_.empty()) rtl::DeleteFileAt(name_);
    tools::DropLeftover(leftover_);
  }
  bool Make(const std::string& target, const OutputPlace& place, std::string& error) {
    const bool straight = place.kind == OutputPlace::Stream || place.kind == OutputPlace::Device;
    if (straight) folder_.emplace();
    const std::string beside = straight ? folder_->Path() + "/out" : place.name;
    if (!straight) tools::RemoveStaleTemporaries(beside);
    std::optional<tools::HoldInterrupts> hold(std::in_place);  // made and recorded in one step
    const int fd = tools::CreateTemporaryBeside(beside, name_);
    if (fd < 0 || !(file_ = fdopen(fd, "w+b"))) {
      if (fd >= 0) close(fd);
      error = std::string("cannot create a file in ") +
              (tools::FolderOf(beside).empty() ? "." : tools::FolderOf(beside)) + ": " + std::strerror(errno);
      name_.clear();
      return false;
    }
    leftover_ = tools::AddLeftover(name_);
    hold.reset();
    if (!tools::IsStandardStream(target) && tools::ShareBytes(target, fileno(file_))) return true;
    std::FILE* in = tools::IsStandardStream(target) ? stdin : tools::OpenFile(target, "rb");
    if (!in) {
      error = "cannot open " + target + ": " + std::strerror(errno);
      return false;
    }
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[1 << 20]);
    size_t got;
    while ((got = std::fread(buffer.get(), 1, 1 << 20, in)) > 0) {
      tools::EndIfInterrupted();
      if (std::fwrite(buffer.get(), 1, got, file_) != got) break;
    }
    const bool failedIn = std::ferror(in), failedOut = std::fflush(file_) != 0 || std::ferror(file_);
    if (in != stdin) std::fclose(in);
    if (failedIn || failedOut) {
      error = failedIn ? "cannot read " + InputName(target) + ": " + std::strerror(errno)
                       : "cannot write a copy of it: " + std::string(std::strerror(errno));
      return false;
    }
    return true;
  }
  const std::string& Name() const { return name_; }
  // The patched copy under OUT's name (renamed into place), or written into
  // standard output or the device; it is gone either way.
  bool PutInPlace(const OutputPlace& place, const std::string& out, std::string& error) {
    if (place.kind == OutputPlace::Stream || place.kind == OutputPlace::Device) {
      Bytes patched;
      return ReadWholeFile(name_, patched, error) && WriteFileAtomically(out, patched, error);
    }
#ifndef _WIN32
    const bool synced = ::fsync(fileno(file_)) == 0;
#else
    const bool synced = _commit(_fileno(file_)) == 0;
#endif
    std::fclose(file_);
    file_ = nullptr;
    if (tools::Interrupted() != 0) tools::EndAsInterrupted();
    std::error_code ec;
    if (synced) fs::rename(tools::PathOf(name_), tools::PathOf(place.name), ec);
    if (!synced || ec) {
      error = "cannot write " + out + ": " + (synced ? ec.message() : std::string(std::strerror(errno)));
      return false;
    }
    name_.clear();
    return true;
  }

 private:
  std::optional<TempFolder> folder_;
  std::string name_;
  std::FILE* file_ = nullptr;
  int leftover_ = -1;
};

// What became of TARGET after passes that did not go through.
std::string LeftAs(const std::string& target, bool changed, bool kept) {
  return target + (!changed ? " is unchanged"
                   : kept   ? " will be put back the next time it is chosen (stubsmith recover puts it back now)"
                            : " may hold part of the patch");
}

// TARGET patched where it is, with its backup when asked for. An interrupt
// waits for the passes: they either finish or put the file back.
int ApplyInPlace(const Arguments& args, const ProgramFile& program, const std::string& target,
                 const std::string& absolute) {
  std::string error;
  const bool backup = args.Has("backup");
  ConsoleHost host("apply", absolute, backup, args.Has("yes"), true);
  PassesRun run;
  tools::HoldInterrupts hold;
  const bool ok = RunProgramPasses(program, host, error, &run);
  hold.Release();
  const bool changed = run.changed, kept = run.journalKept;
  if (tools::Interrupted() != 0) {
    Fail("apply", kExitBadInput,
         "interrupted; " + (ok ? target + " was patched first" : LeftAs(target, changed, kept)));
    tools::EndAsInterrupted();
  }
  if (!ok) return Fail("apply", kExitBadInput, error + "; " + LeftAs(target, changed, kept));
  // The program goes on without its backup, and so did the passes; the
  // run did not do what was asked all the same.
  if (backup && run.backup.empty())
    return Fail("apply", kExitBadInput, "patched " + target + ", but no backup copy was made");
  std::printf("patched %s\n", target.c_str());
  return kExitOk;
}

// With -o the target is judged first, as it is (a file the check refuses
// is never copied), then copied beside OUT; the passes patch the copy,
// which is renamed into place once they are through.
int ApplyToCopy(const Arguments& args, const ProgramFile& program, const std::string& target,
                const std::string& absolute) {
  std::string error;
  const std::string out = args.Get("out");
  const bool piped = tools::IsStandardStream(target);
  std::vector<patch::Say> asked;
  const auto judge = [&](const std::string& file) -> int {
    if (!program.Check()) return kExitOk;
    ConsoleHost judge("apply", file, false, args.Has("yes"), true);
    patch::PatchSession session{.FileName = file, .ProgramPath = program.Path(), .Check = program.Check()};
    try {
      patch::Answers answers;
      const patch::StepResult r = patch::JudgeTarget(session, judge);
      if (!judge.Present(session, r, answers) || (r.verdict == patch::Verdict::Asks && !answers.patchAnyway))
        return Fail(
            "apply", kExitBadInput,
            "the program leaves the file alone: " + judge.LastShown() + "; " + OutputName(out) + " was not written");
    } catch (const rtl::IoError& e) {
      return Fail("apply", kExitBadInput, "cannot read " + InputName(target) + ": " + e.what());
    }
    asked = judge.Asked();
    return kExitOk;
  };
  if (!piped)
    if (const int code = judge(absolute)) return code;
  const OutputPlace place = tools::LookAtOutput(out, 0);
  WorkCopy work;
  if (!work.Make(target, place, error))
    return Fail("apply", kExitBadInput, "cannot write " + OutputName(out) + ": " + error);
  if (piped)
    if (const int code = judge(work.Name())) return code;
  ConsoleHost host("apply", work.Name(), false, args.Has("yes"), true, std::move(asked));
  host.StopsAnywhere();
  // The passes stop at their next report when interrupted, and let go of
  // the copy, which then goes with the run.
  tools::HoldInterrupts hold;
  const bool ok = RunProgramPasses(program, host, error);
  hold.Release();
  if (tools::Interrupted() != 0) {
    Fail("apply", kExitBadInput, "interrupted; " + OutputName(out) + " was not written");
    tools::EndAsInterrupted();
  }
  if (!ok) return Fail("apply", kExitBadInput, error + "; " + OutputName(out) + " was not written");
  if (!work.PutInPlace(place, out, error)) return Fail("apply", kExitBadInput, error);
  std::fprintf(place.kind == OutputPlace::Stream ? stderr : stdout, "wrote %s\n", OutputName(out).c_str());
  return kExitOk;
}

// A copy of TARGET under the first of TARGET_backup, TARGET_backup2, ...
// that nothing has; empty with the reason when none could be made. Names
// stay UTF-8 throughout: on Windows a path made from a narrow string reads
// it in the code page.
std::string BackUp(const fs::path& target, std::string& error) {
  const std::string original = tools::NameOf(target);
  for (int n = 1; n < 1000; ++n) {
    const std::string name = original + "_backup" + (n > 1 ? std::to_string(n) : "");
    const int code = rtl::CopyToNewFile(original, name);
    if (code == 0) return name;
    if (code != rtl::kNameTaken) {
      error = "cannot make a backup copy of " + original + ": " + CauseOf(code);
      return std::string();
    }
  }
  error = "cannot make a backup copy of " + original + ": no free name";
  return std::string();
}

// A plain file of a format read where it is (a .bps, as BPS patchers apply
// one): checked whole against TARGET, then the result written to a new file
// that takes the place of OUT (or of TARGET, or of the file a link TARGET
// names: old or new at every instant, never half patched).
// A patch or TARGET from standard input is read into a private folder
// first (pipedPatch: the patch's, already there), and messages name it as
// the user did.
int ApplyPlainFile(const PatchKind& kind, const Arguments& args, const std::string& patchName,
                   const std::string& targetName, const PipedFile* pipedPatch) {
  std::string error;
  const bool toCopy = args.Has("out");
  PipedFile pipedTarget;
  const auto Fail = [&](const char* command, int code, const std::string& text) {
    return stubsmith::Fail(command, code, pipedTarget.Shown(pipedPatch ? pipedPatch->Shown(text) : text));
  };
  const bool piped = tools::IsStandardStream(targetName);
  if (piped && (!pipedTarget.Read(error) || !pipedTarget.Keep("target", error)))
    return Fail("apply", kExitBadInput, error);
  const fs::path patch = tools::PathOf(patchName), target = tools::PathOf(piped ? pipedTarget.Path() : targetName);
  // Standard output or a device takes the result as it is; a link's file is
  // the one replaced.
  const OutputPlace place = toCopy ? tools::LookAtOutput(args.Get("out"), 0) : OutputPlace{};
  const bool straight = place.kind == OutputPlace::Stream || place.kind == OutputPlace::Device;
  // In place, a link's file is the one patched, as an output's is: the
  // result takes that file's place (beside it), and the link stays a link.
  const fs::path destination = tools::PathOf(!toCopy    ? tools::LookAtOutput(targetName, 0).name
                                             : straight ? args.Get("out")
                                                        : place.name);
  const std::string untouched =
      toCopy ? OutputName(args.Get("out")) + " was not written" : target.string() + " is unchanged";
  if (std::string why = piped ? "" : NotPatchable(targetName); !why.empty()) return Fail("apply", kExitBadInput, why);
  // A journal beside TARGET would put its old bytes into the new file.
  if (std::string why = piped ? "" : JournalRefusal({targetName}); !why.empty())
    return Fail("apply", kExitBadInput, why);
  if (straight) {
    TempFolder folder;
    const std::string work = folder.File("result");
    Bytes result;
    if (!folder.Why().empty()) return Fail("apply", kExitBadInput, "cannot write a result: " + folder.Why());
    if (!kind.writeResult(patch, target, tools::PathOf(work), error) || !ReadWholeFile(work, result, error) ||
        !WriteFileAtomically(args.Get("out"), result, error))
      return Fail("apply", kExitBadInput, error + "; " + untouched);
    std::fprintf(place.kind == OutputPlace::Stream ? stderr : stdout, "wrote %s\n",
                 OutputName(args.Get("out")).c_str());
    return kExitOk;
  }
  if (args.Has("backup")) {
    // A patch that the target does not take makes no backup.
    std::string lines;
    if (!kind.checkFile(patch, &target, lines, error)) return Fail("apply", kExitBadInput, error + "; " + untouched);
    const std::string backup = BackUp(target, error);
    // As for the program's passes: --yes goes on without it.
    if (backup.empty() && !args.Has("yes")) return Fail("apply", kExitBadInput, error + "; " + untouched);
    if (backup.empty())
      Warning("apply", error + "; going on without it (--yes)");
    else
      std::printf("backup: %s\n", backup.c_str());
  }
  if (!ApplyFile(kind, patch, target, destination, toCopy ? nullptr : &target, error))
    return Fail("apply", kExitBadInput, error + "; " + untouched);
  std::printf(toCopy ? "wrote %s\n" : "patched %s\n", (toCopy ? args.Get("out") : targetName).c_str());
  return kExitOk;
}

}  // namespace

int RunApply(const Arguments& args, const Invocation&) {
  std::string error;
  if (!CheckUsage(args, "apply", {"the patch or shipped copy", "TARGET"}, {}, error))
    return Fail("apply", kExitBadUsage, error);
  const std::string source = args.positional[0], target = args.positional[1];
  const bool toCopy = args.Has("out"), backup = args.Has("backup");
  if (toCopy && backup)
    return Fail("apply", kExitBadUsage, "--backup has nothing to do with -o: TARGET is left as it is");
  if (!toCopy && args.Has("overwrite"))
    return Fail("apply", kExitBadUsage, "--overwrite goes with -o: without it TARGET itself is patched");
  if (!toCopy && tools::IsStandardStream(target))
    return Fail("apply", kExitBadUsage, "standard input cannot be patched in place: give -o OUT for the result");
  if (const int code = ReadOnce("apply", {source, target})) return code;
  if (toCopy && (SamePath(args.Get("out"), target) || SamePath(args.Get("out"), source)))
    return Fail("apply", kExitBadUsage, "the output " + args.Get("out") + " is also an input");
  if (toCopy)
    if (const int code = MayWriteOver("apply", args, args.Get("out"), nullptr, nullptr)) return code;
  if (const PatchKind* kind = FileReadWhereItIs(tools::PathOf(source)))
    return ApplyPlainFile(*kind, args, source, target, nullptr);
  // Standard input is read once: a patch read where it is is then applied
  // from a file of its own, anything else handed to the passes as read.
  PipedFile piped;
  if (tools::IsStandardStream(source)) {
    if (!piped.Read(error)) return Fail("apply", kExitBadInput, error);
    if (const PatchKind* kind = piped.Kind()) {
      if (!piped.Keep(std::string("patch") + kind->extension, error)) return Fail("apply", kExitBadInput, error);
      return ApplyPlainFile(*kind, args, piped.Path(), target, &piped);
    }
  }
  ProgramFile program;
  if (!program.Load(source, error, tools::IsStandardStream(source) ? &piped.Contents() : nullptr))
    return Fail("apply", kExitBadInput, error);
  if (!tools::IsStandardStream(target))
    if (std::string why = NotPatchable(target); !why.empty()) return Fail("apply", kExitBadInput, why);
  if (std::string why = JournalRefusal({target}); toCopy && !why.empty()) return Fail("apply", kExitBadInput, why);
  // In place, a link's file is the one patched (a BPS result takes its
  // place, and its journal goes beside it), and the link stays a link.
  const std::string inPlace = toCopy ? target : tools::LookAtOutput(target, 0).name;
  std::error_code ec;
  const std::string absolute =
      tools::IsStandardStream(target) ? target : tools::NameOf(fs::absolute(tools::PathOf(inPlace), ec));
  return toCopy ? ApplyToCopy(args, program, target, absolute) : ApplyInPlace(args, program, target, absolute);
}

}  // namespace stubsmith
