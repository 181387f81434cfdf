#include "patch/texts.h"

#include "patch/steps.h"
#include "runtime/fs.h"
#include "runtime/io.h"

namespace patch {
namespace {

// By Say, each message's text or the start of it.
constexpr const char* kTexts[] = {
    "",
    "Please open the file!",
    kIsProgram,
    kAlreadyPatched,
    kTooLarge,
    kCopierHeaderKept,
    "This file is not the one this patch was made for (size ",
    kUndone,
    "This file is being patched by another program.",
    "The undo journal beside this file belongs to another file",
    "This file was changed after a patch of it was cut off",
    "This file's interrupted patch cannot be checked without its patch program",
    "An interrupted patch of this file could not be undone: ",
    "Please open the file...",
    "Backup copy of the file: ",
    "Backup copy of the file ",
    "Patch the file without a backup copy?",
    kNoNewFile,
    "The patched file does not match the expected result. ",
    kCompleted,
    "The patched file does not match the expected result. ",
};
static_assert(sizeof kTexts / sizeof kTexts[0] == static_cast<size_t>(Say::NotTheResult) + 1);

}  // namespace

std::string TextOf(const PatchSession& session, Say say, const Parts& parts) {
  // Appended in place rather than joined with +: no temporaries, which
  // keeps patcher.exe within its size.
  std::string text = kTexts[static_cast<size_t>(say)];
  switch (say) {
    case Say::NotTheOriginal:
      text += rtl::DecimalText(static_cast<int64_t>(parts.size));
      text += ", expected ";
      text += rtl::DecimalText(static_cast<int64_t>(parts.expected));
      text += "). Patch it anyway?";
      break;
    case Say::RecoveryForeign:
    case Say::RecoveryChanged:
    case Say::RecoveryNoPatch:
    case Say::RecoveryFailed:
      if (parts.code) text += rtl::IoErrorText(parts.code);
      text += "; ";
      text += rtl::FileNamePart(session.FileName);
      text += "_undo is kept.";
      break;
    case Say::BackupMade: text += session.BackupName; break;
    case Say::BackupFailed:
      text += rtl::FileNamePart(session.FileName);
      text += "_backup has not been created!";
      break;
    case Say::NotTheResultKept: text += kUnchanged; break;
    case Say::NotTheResult:
      if (session.BackupName.empty()) {
        text += "No backup copy was made.";
      } else {
        text += "The backup copy is ";
        text += session.BackupName;
        text += ".";
      }
      break;
    default: break;
  }
  return text;
}

}  // namespace patch
