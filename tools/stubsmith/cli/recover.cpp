// recover: a patch of FILE that was cut off (killed, a power cut) put back
// from the undo journal beside it, as the program does when the file is
// chosen.
#include <cstdio>

#include "patch/steps.h"
#include "patch/undo_journal.h"
#include "tools/stubsmith/cli/cli.h"
#include "tools/stubsmith/ship/program_run.h"

namespace stubsmith {

int RunRecover(const Arguments& args, const Invocation&) {
  std::string error;
  if (args.positional.empty() || args.positional.size() > 2)
    return Fail("recover", kExitBadUsage,
                "give FILE, and the patch or shipped copy when its own is gone; see stubsmith recover --help");
  // UTF-8 as given: on Windows a path made from it would read it in the code page.
  const std::string& file = args.positional[0];
  // The check reads the patch: the one given, else the program the journal names.
  ProgramFile program;
  if (args.positional.size() == 2 && !program.Load(args.positional[1], error))
    return Fail("recover", kExitBadInput, error);
  const patch::RecoveryReport report = patch::RecoverTarget(file, args.positional.size() == 2 ? program.Path() : "");
  const std::string text =
      patch::TextOf(patch::PatchSession{.FileName = file}, patch::SayOf(report.result), {.code = report.code});
  switch (report.result) {
    case patch::Recovery::None:
      std::printf("nothing to put back: no undo journal beside %s\n", file.c_str());
      return kExitOk;
    case patch::Recovery::Undone: std::printf("recovered %s: %s\n", file.c_str(), text.c_str()); return kExitOk;
    default: return Fail("recover", kExitBadInput, file + ": " + text);
  }
}

}  // namespace stubsmith
