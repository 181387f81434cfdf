// Every text and colour the patch passes give a front end to show, in one
// place. A step's result names its messages by Say; TextOf puts in the parts
// that vary. Front ends tell results apart by their codes, never by text.
#pragma once

#include <cstdint>
#include <string>

#include "patch/progress.h"
#include "runtime/io.h"

namespace patch {

struct Rgb {
  uint8_t r, g, b;
};

// The status line's colours after "Select file" and after "Patch!".
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kGreen{0, 128, 0};

// The open dialog's filter and title, and the status line's texts.
inline constexpr const char* kFileFilter = "Any file (*.*)|*.*";
inline constexpr const char* kDialogTitle = " Please open the file...";
inline constexpr const char* kStatusSelected = "     Status: file selected!";
inline constexpr const char* kStatusDone = "     Status: done!";

// The lines an I/O error's report gets after its own text, for what became
// of the file (rtl::IoError::AddLine).
inline constexpr const char* kUnchanged = "The file is unchanged.";
inline constexpr const char* kPutBackLater = "The file will be put back the next time it is chosen.";

// The messages whose text never varies (the others are put together in
// texts.cpp).
inline constexpr const char* kAlreadyPatched = "This file is already patched.";
inline constexpr const char* kIsProgram = "This file is the patch program itself.";
inline constexpr const char* kTooLarge = "This file is over 4 GiB - 1 byte.";
inline constexpr const char* kCopierHeaderKept = "Its 512-byte copier header is kept, the data patched.";
inline constexpr const char* kUndone = "An interrupted patch of this file was undone.";
inline constexpr const char* kNoNewFile = "This file's folder takes no new file.";
inline constexpr const char* kCompleted = "Operation completed!";

// What a step says. Each message's text is in texts.cpp; the comment names
// the parts of TextOf's Parts, and the name, that it takes.
enum class Say : uint8_t {
  Nothing,
  // "Select file"
  NotChosen,         // the dialog was cancelled
  IsProgram,         // the chosen file is the patch program itself
  AlreadyPatched,    // a verified copy: the file is the patch's result
  TooLarge,          // a BPS copy: the file is over 4 GiB - 1 byte
  CopierHeaderKept,  // a BPS copy: the file has a copier header before its data
  NotTheOriginal,    // question; size: the file's, expected: the original's
  // A patch of the chosen file that was cut off, put back first: in the
  // order of Recovery's results from Undone on; name: the file's name (its
  // journal's is NAME_undo), code: the I/O error, when one stopped it.
  Undone,
  RecoveryInUse,
  RecoveryForeign,
  RecoveryChanged,
  RecoveryNoPatch,
  RecoveryFailed,
  // "Patch!"
  NotSelected,       // no file chosen (or the last one refused)
  BackupMade,        // name: the backup's file name
  BackupFailed,      // name: the chosen file's name (its backup's would be NAME_backup)
  WithoutBackup,     // question, after BackupFailed
  NoNewFile,         // a BPS copy: the file's folder takes no new file
  NotTheResultKept,  // a BPS copy: the result is not the patch's; the file is unchanged
  Completed,         // the file is patched
  NotTheResult,      // a verified copy: patched, but not into the expected result; name: the backup's, if any
};

// The numbers of a text that vary (see Say).
struct Parts {
  uint64_t size = 0, expected = 0;
  int code = 0;
};

struct PatchSession;

// The text of say with its parts and the session's file names in it: the
// chosen file's (session.FileName), or for BackupMade and NotTheResult the
// backup's (session.BackupName).
std::string TextOf(const PatchSession& session, Say say, const Parts& parts);

// The status line during long work: "     Status: copying 37%..." and its
// like (the status line's five blanks); empty for the preview's walk, which
// shows nothing of its own. Inlined: the window is its only caller in the
// program, and one more function of its own there costs patcher.exe a file
// alignment step in its unwind tables.
[[gnu::always_inline]] inline std::string ProgressText(WorkStage stage, int percent) {
  const char* doing = nullptr;
  switch (stage) {
    case WorkStage::Copying: doing = "copying "; break;
    case WorkStage::Checking: doing = "checking "; break;
    case WorkStage::Patching: doing = "patching "; break;
    case WorkStage::Listing: return std::string();
  }
  std::string text = "     Status: ";
  text += doing;
  text += rtl::DecimalText(percent);
  text += "%...";
  return text;
}

}  // namespace patch
