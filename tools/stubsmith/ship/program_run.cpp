// The program's own passes run natively with a console host in place of the
// window: the pieces apply and verify share.
#include "tools/stubsmith/ship/program_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "patch/ips/ips_format.h"
#include "patch/steps.h"
#include "patch/undo_journal.h"
#include "runtime/fs.h"
#include "runtime/io.h"
#include "tools/common/interrupt.h"
#include "tools/stubsmith/ship/patch_kinds.h"
#include "tools/stubsmith/ship/shipped.h"
#include "tools/stubsmith/ship/verified.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include "patch/texts.h"

// The web page's worker shows long work's progress as the window's status
// line does.
// clang-format off
EM_JS(void, ShowProgressOnPage, (const char* text), { if (Module.onProgress) Module.onProgress(UTF8ToString(text)); });
// clang-format on
#endif

namespace stubsmith {

std::string WhyItStopped(const ProgramFile& program, const std::string& error) {
  ShippedPatch shipped;
  Bytes contents;
  std::string why;
  if (!ReadWholeFile(program.Path(), contents, why)) return error;
  const bool read =
      patch::HasHeader(contents) ? ParseIps(contents, 0, shipped.patch, why) : ReadShippedPatch(contents, shipped, why);
  return read ? error : error + " (" + why + ")";
}

// Why a file cannot be patched, or empty when it can be.
std::string NotPatchable(const std::string& name) {
  std::error_code ec;
  fs::file_status status = fs::status(tools::PathOf(name), ec);
  if (!fs::exists(status)) return "cannot patch " + name + ": no such file";
  if (!fs::is_regular_file(status)) return "cannot patch " + name + ": it is not a file";
  return "";
}

// A runtime code as the reason a file operation failed: the runtime's text,
// which natively is the system's own for a cause without a Windows code.
std::string CauseOf(int code) { return rtl::IoErrorText(code); }

std::string JournalRefusal(std::initializer_list<std::string> files) {
  for (const std::string& file : files)
    if (patch::JournalBeside(file) == patch::JournalImage::Kind::Valid)
      return "cannot read " + file + ": " + patch::JournalPathOf(file) +
             " holds an interrupted patch of it; stubsmith recover " + file +
             " or the program (choosing the file) puts it back";
  return "";
}

namespace {

constexpr char kFolderStem[] = "stubsmith";
constexpr char kLockName[] = "lock";

// Folders of ours that no live run holds: a killed run's, with its work
// copies. One without its lock is taken only when empty (a run killed
// between making it and locking it).
void RemoveStaleFolders(const std::string& base) {
  std::error_code ec;
  for (fs::directory_iterator it(tools::PathOf(base), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = tools::NameOf(it->path().filename());
    if (!tools::IsTemporaryName(entry, kFolderStem) || it->is_symlink(ec) || !it->is_directory(ec)) continue;
    const std::string folder = tools::NameOf(it->path());
    std::error_code gone;
    if (tools::FreeToRemove(folder + "/" + kLockName))
      fs::remove_all(it->path(), gone);
    else if (fs::is_empty(it->path(), gone))
      fs::remove(it->path(), gone);
  }
}

}  // namespace

TempFolder::TempFolder() {
  std::error_code ec;
  const std::string base = tools::NameOf(fs::temp_directory_path(ec));
  RemoveStaleFolders(base);
  tools::HoldInterrupts hold;  // made and recorded for the interrupt in one step
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string held = tools::TemporaryName(base + "/" + kFolderStem);
    if (!fs::create_directory(tools::PathOf(held), ec)) continue;
    // Another run clearing stale folders takes an empty one that has no
    // lock yet: this run then makes another.
    const int lock = tools::CreateHeld(held + "/" + kLockName);
    if (lock < 0) {
      ec = std::error_code(errno, std::generic_category());
      std::error_code gone;
      fs::remove(tools::PathOf(held), gone);
      continue;
    }
    path_ = held;
    leftovers_.push_back(tools::AddLeftover(path_, true));
    leftovers_.push_back(tools::AddLeftover(path_ + "/" + kLockName));
    lock_ = lock;
    return;
  }
  why_ = "cannot make a folder in " + base + ": " + (ec ? ec.message() : "no free name");
}

TempFolder::~TempFolder() {
  if (lock_ >= 0) close(lock_);
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(tools::PathOf(path_), ec);
  for (int slot : leftovers_) tools::DropLeftover(slot);
}

std::string TempFolder::File(const std::string& name) {
  if (path_.empty()) return "";
  const std::string file = path_ + "/" + name;
  leftovers_.push_back(tools::AddLeftover(file));
  return file;
}

// The passes only read the program file, from the start to the marker and
// on through the patch, and make nothing beside it: a regular file, an .ips
// as much as a shipped copy, is handed to them where it is. Of it, only its
// first chunk is read here (an .ips) or the image up to the marker, for the
// check record (a shipped copy): the patch behind is the passes' to read. A
// pipe is read whole, once, and put in the private folder for them.
bool ProgramFile::Load(const std::string& patchOrCopy, std::string& error, const Bytes* known) {
  std::error_code ec;
  const bool regular = !known && fs::is_regular_file(tools::PathOf(patchOrCopy), ec);
  std::optional<size_t> marker;
  const auto enough = [&marker](ByteSpan soFar, size_t chunkAt) {
    if (patch::HasHeader(soFar)) return true;
    // A marker across the chunks' seam is found too.
    const size_t from = chunkAt < patch::kMarkerSize ? 0 : chunkAt - (patch::kMarkerSize - 1);
    if (const std::optional<size_t> at = FindPayloadMarker(soFar.subspan(from))) marker = from + *at;
    return marker.has_value();
  };
  Bytes read;
  if (!known && !ReadFileUntil(patchOrCopy, read, regular ? tools::Enough(enough) : nullptr, error)) return false;
  const Bytes& bytes = known ? *known : read;
  if (!regular) marker = FindPayloadMarker(bytes);
  const std::string shown = tools::IsStandardStream(patchOrCopy) ? "standard input" : patchOrCopy;
  if (const PatchKind* kind = KindOf(bytes); !regular && kind && kind->ReadWhereItIs()) {
    error = shown + " is " + kind->APatch() + ", which is read from a file: give its name, not -";
    return false;
  }
  if (!patch::HasHeader(bytes) && !marker) {
    error = shown + (IsPlainProgram(bytes) ? " is the plain program without a patch"
                                           : ": no patch found: it is neither an IPS patch nor a shipped copy");
    return false;
  }
  // The check record lies in the image, before the patch.
  if (marker) check_ = ReadCheckRecord(ByteSpan(bytes).first(*marker + 4));
  if (regular) {
    path_ = tools::NameOf(fs::absolute(tools::PathOf(patchOrCopy), ec));
    return true;
  }
  folder_.emplace();
  if (!folder_->Why().empty()) {
    error = "cannot write a copy of " + shown + ": " + folder_->Why();
    return false;
  }
  const std::string name = tools::IsStandardStream(patchOrCopy) ? "patch" : tools::FileNameOf(patchOrCopy);
  path_ = folder_->File(name.empty() ? "patch" : name);
  return tools::WriteFileAtomically(path_, bytes, error);
}

void ConsoleHost::Show(const std::string& text) {
  last_ = text;
  if (echo_) std::fprintf(stderr, "stubsmith %s: the program shows: %s\n", command_, text.c_str());
}

bool ConsoleHost::Ask(patch::Say question, const std::string& text) {
  // The same question on the same file (asked once more of the copy that -o
  // patches) is said once.
  const bool again = std::find(asked_.begin(), asked_.end(), question) != asked_.end();
  if (!again) asked_.push_back(question);
  last_ = text;
  if (echo_ && !again)
    std::fprintf(stderr, "stubsmith %s: the program asks: %s (answered %s)\n", command_, text.c_str(),
                 yes_ ? "Yes" : "No; --yes answers Yes");
  return yes_;
}

void ConsoleHost::Status(const char* text) {
  const std::string line(text);
  const size_t from = line.find_first_not_of(' ');
  if (echo_)
    std::fprintf(stderr, "stubsmith %s: %s\n", command_, line.substr(from == std::string::npos ? 0 : from).c_str());
}

bool ConsoleHost::Present(const patch::PatchSession& session, const patch::StepResult& r, patch::Answers& answers) {
  patch::ShowTexts(session, r, [&](patch::Shown kind, const std::string& text) {
    switch (kind) {
      case patch::Shown::Message: Show(text); break;
      case patch::Shown::Question: answers.Note(r.say, Ask(r.say, text)); break;
      case patch::Shown::Done:
      case patch::Shown::Selected: Status(text.c_str()); break;
    }
  });
  return r.verdict == patch::Verdict::GoesOn || r.verdict == patch::Verdict::Asks;
}

void ShowProgress([[maybe_unused]] patch::WorkStage stage, [[maybe_unused]] int percent) {
#ifdef __EMSCRIPTEN__
  ShowProgressOnPage(patch::ProgressText(stage, percent).c_str());
#endif
}

void ConsoleHost::Progress(patch::WorkStage stage, int percent) {
  ShowProgress(stage, percent);
  if (tools::Interrupted() == 0) return;
  // The backup copy stopped here leaves no part of itself, and the apply
  // pass's walk is rolled back by its undo journal; where the folder took
  // none, the walk goes on to its end.
  if (anywhere_ || stage != patch::WorkStage::Patching || rtl::FileExists(patch::JournalPathOf(target_)))
    throw Interruption();
}

bool RunProgramPasses(const ProgramFile& program, ConsoleHost& host, std::string& error, PassesRun* run) {
  patch::PatchSession session{.StartDir = rtl::GetCurrentDir(261),
                              .FileName = host.Target(),
                              .ProgramPath = program.Path(),
                              .Check = program.Check()};
  session.Journaled = !host.PatchesACopy();
  struct Report {  // on every way out
    PassesRun* run;
    const patch::PatchSession& session;
    ~Report() {
      if (run) *run = {session.TargetChanged, session.JournalKept, session.BackupName};
    }
  } report{run, session};
  try {
    // "Select file", the target chosen in the dialog.
    patch::Answers answers;
    patch::StepResult r = patch::SelectFile(session, true);
    if (host.Present(session, r, answers) && host.Present(session, r = patch::JudgeFile(session, host), answers))
      host.Present(session, r = patch::ListRecords(session, answers, host), answers);
    if (r.verdict != patch::Verdict::Selected) {
      error = "the program leaves the file alone: " + host.LastShown();
      return false;
    }
    // "Patch!"
    answers = {};
    r = patch::Recheck(session, host);
    if (host.Present(session, r, answers) &&
        host.Present(session, r = patch::BackUp(session, answers, host.BackupChecked(), host), answers))
      host.Present(session, r = patch::PatchTarget(session, answers, host), answers);
    // A verified copy reports a result that differs from the one it was made
    // for instead of completing: the patch did not do what it promised.
    if (r.verdict != patch::Verdict::Patched || r.say != patch::Say::Completed) {
      // Stopped before the first write (a No to its question) or at the end.
      error = std::string(session.TargetChanged ? "the program reports: " : "the program leaves the file alone: ") +
              host.LastShown();
      return false;
    }
  } catch (const Interruption&) {
    error = "interrupted";
    return false;
  } catch (const rtl::IoError& e) {
    error = "the program stops here with its error report: " + WhyItStopped(program, rtl::IoErrorText(e.Code()));
    return false;
  }
  return true;
}

}  // namespace stubsmith
