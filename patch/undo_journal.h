// The undo journal of a patch written in place: before the first byte of the
// target changes, the target's old size and the old bytes of every range the
// records overwrite go into NAME_undo beside it, flushed. The pass then
// writes, flushes the target and removes the journal. A pass that fails puts
// the old bytes back from it at once; a pass that was killed leaves it, and
// the next time the file is chosen (RecoverTarget) it is put back first.
//
// The journal knows nothing of the walk or of the window: it takes ranges,
// and says what happened in results, so that any pass that writes a target
// in place can use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "patch/record_walk.h"
#include "runtime/fs.h"

namespace patch {

// NAME_undo, beside NAME (the backup's naming style).
std::string JournalPathOf(const std::string& target);

// What a journal holds. old holds the ranges' old bytes one after the other;
// ranges lie below identity.size (the old size), which puts back the rest.
struct JournalContents {
  std::string name;     // the target's file name, without its folder
  std::string program;  // the file the patch came from, for the check
  rtl::FileIdentity identity;
  std::vector<ByteRange> ranges;
  std::vector<uint8_t> old;
};

// The file's bytes, checksum included.
std::vector<uint8_t> EncodeJournal(const JournalContents& contents);
enum class JournalKind {
  NotOurs,  // no magic of ours: never touched
  Torn,     // our magic, but cut off or spoilt: written when it was killed
  Valid,
};
// Bounded: every count is checked against the bytes there.
JournalKind DecodeJournal(const uint8_t* data, size_t size, JournalContents& contents);

class UndoJournal {
 public:
  UndoJournal() = default;
  UndoJournal(const UndoJournal&) = delete;
  UndoJournal& operator=(const UndoJournal&) = delete;

  // Reads the old bytes of ranges (merged: MergeRanges) from target, writes
  // the journal as a new file, flushes it and its folder, and holds it until
  // Finish or RollBack. False, with nothing made, where the folder takes no
  // new file (a writable file in a read-only folder), or where the target is
  // a device: the pass then goes on without. Any other failure raises rtl::IoError, the target untouched.
  bool Begin(const std::string& target, const std::string& program, std::vector<ByteRange> ranges);
  bool Active() const { return journal_.IsOpen(); }
  // After the target's flush: the journal goes.
  void Finish();
  // Puts the target back as it was (bytes, size, last-write time), flushes
  // it and removes the journal: true. False where that fails, or where no
  // journal was begun; a journal then stays for the next run.
  bool RollBack() noexcept;

 private:
  std::string journalPath_;
  JournalContents contents_;
  rtl::PlainFile target_, journal_;
};

enum class Recovery {
  None,     // no journal of ours beside the file (a torn one is removed)
  Undone,   // put back: the file is as it was before the cut-off pass
  InUse,    // another process is patching the file right now
  Foreign,  // the journal belongs to another file
  Changed,  // the file holds bytes that are neither old nor the patch's
  Failed,   // an I/O failure while putting it back
};

struct RecoveryReport {
  Recovery result = Recovery::None;
  std::string text;  // what to tell the user; empty for None
};

// Puts target back from a journal beside it. Each range must hold, byte by
// byte, its old bytes or bytes the patch writes there (the patch read from
// program, or, when that is empty, from the file the journal names);
// anything else, or a journal of another file, leaves both as they are.
// Never raises.
RecoveryReport RecoverTarget(const std::string& target, const std::string& program);

// True when a valid journal lies beside target, whichever file it is of.
bool JournalBeside(const std::string& target);

inline constexpr const char* kUndone = "An interrupted patch of this file was undone.";
inline constexpr const char* kUnchanged = "The file is unchanged.";
inline constexpr const char* kPutBackLater = "The file will be put back the next time it is chosen.";

}  // namespace patch
