// Applying a patch natively through the program's own preview and apply
// passes, with a console host in place of the window: for `apply`, and for
// `verify`, which applies to a temporary copy and compares.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "patch/file_check.h"
#include "patch/steps.h"
#include "tools/common/files.h"
#include "tools/stubsmith/formats/bytes.h"

namespace stubsmith {

namespace fs = std::filesystem;
using tools::ReadFileUntil;
using tools::ReadWholeFile;
using tools::WriteFileAtomically;

// Why a file cannot be patched ("cannot patch NAME: ..."), or empty when it can be.
std::string NotPatchable(const std::string& name);

// Why a file cannot be read as it is: an interrupted patch of it left a
// valid undo journal beside it, so its bytes are neither the original nor
// the result. Empty when none of files has one.
std::string JournalRefusal(std::initializer_list<std::string> files);

// A runtime code as the reason a file operation failed.
std::string CauseOf(int code);

// A private folder below the system's temporary one
// ("stubsmith.tmp-XXXXXX"), removed with its contents when the object goes or
// an interrupt ends the run, and held meanwhile: one that a killed run left
// is removed by the next one that makes such a folder.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  // Empty when the folder was made, else why not ("cannot make a folder in
  // TMP: why").
  const std::string& Why() const { return why_; }
  // The name of a file to make in it, which an interrupt then removes too.
  std::string File(const std::string& name);

 private:
  std::string path_, why_;
  int lock_ = -1;
  std::vector<int> leftovers_;
};

// The program file the passes read the patch from: a shipped copy or an
// .ips where it is (the passes find a patch at the start of the file as they
// find one behind the program), or what came through a pipe, in a folder of
// its own.
class ProgramFile {
 public:
  // False with a message when the file holds no patch at all. known: its
  // bytes, already read (standard input cannot be read twice).
  bool Load(const std::string& patchOrCopy, std::string& error, const Bytes* known = nullptr);
  const std::string& Path() const { return path_; }
  // The copy's FILECHECK record, which the program checks the target against.
  const std::optional<patch::CheckRecord>& Check() const { return check_; }

 private:
  std::optional<TempFolder> folder_;  // made only for a pipe's bytes
  std::string path_;
  std::optional<patch::CheckRecord> check_;
};

// What the window would have shown, for the console: the steps' results as
// lines, in the window's order.
class ConsoleHost : public patch::ProgressSink {
 public:
  // yes: the answer to the program's questions; asked: the questions the
  // program already put on this target (they are not said again).
  ConsoleHost(const char* command, std::string target, bool backup, bool yes, bool echo,
              std::vector<patch::Say> asked = {})
      : command_(command),
        target_(std::move(target)),
        backup_(backup),
        yes_(yes),
        echo_(echo),
        asked_(std::move(asked)) {}
  // Shows a step's result (its messages, its question answered, its status
  // line): true when the next step follows.
  bool Present(const patch::PatchSession& session, const patch::StepResult& result, patch::Answers& answers);
  const std::string& Target() const { return target_; }
  bool BackupChecked() const { return backup_; }
  // Throws Interruption once an interrupt came, where the work may stop:
  // anywhere in a copy of ours (after StopsAnywhere), and in the user's own
  // file wherever what was done is undone (the apply walk: with its journal).
  void Progress(patch::WorkStage stage, int percent) override;
  void StopsAnywhere() { anywhere_ = true; }
  // The same mark says the passes patch a copy of ours, which needs no undo
  // journal beside it.
  bool PatchesACopy() const { return anywhere_; }
  // The last text the program showed or asked (empty when none), for the
  // console's own line on why it stopped.
  const std::string& LastShown() const { return last_; }
  const std::vector<patch::Say>& Asked() const { return asked_; }

 private:
  void Show(const std::string& text);
  bool Ask(patch::Say question, const std::string& text);
  void Status(const char* text);

  bool anywhere_ = false;
  const char* command_;
  std::string target_;
  bool backup_;
  bool yes_;
  bool echo_;  // print each message as it comes
  std::vector<patch::Say> asked_;
  std::string last_;
};

// The decoder's account of a patch the passes stopped on, to go with the
// program's terse error text ("End of file").
std::string WhyItStopped(const ProgramFile& program, const std::string& error);

// Long work's progress shown as the window's status line shows it, where
// there is one to show it on (the web page's); nothing natively, where the
// console host says nothing of it.
void ShowProgress(patch::WorkStage stage, int percent);

// The passes stopped by an interrupt, through the host's Progress.
struct Interruption {};

// What the program's passes did to the target.
struct PassesRun {
  bool changed = false;      // the apply pass left the target changed
  bool journalKept = false;  // its undo journal stays beside it
  std::string backup;        // the backup made (its file name), empty when none
};

// Runs "Select file" with the host's target chosen, then "Patch!". False,
// with a sentence saying why, when the program would not patch the file (its
// check refuses it) or a pass stops on an I/O error (the program would then
// end with its error report; its line on the state of the file is left to
// the caller), or an interrupt stopped them ("interrupted"). run, when
// given, says what the passes did to the target.
bool RunProgramPasses(const ProgramFile& program, ConsoleHost& host, std::string& error, PassesRun* run = nullptr);

}  // namespace stubsmith
