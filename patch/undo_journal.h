// The undo journal of a patch written in place: before the first byte of the
// target changes, the target's old size and the old bytes of every range the
// records overwrite go into NAME_undo beside it, flushed. The pass then
// writes, flushes the target and removes the journal. A pass that fails puts
// the old bytes back from it at once; a pass that was killed leaves it, and
// the next time the file is chosen (RecoverTarget) it is put back first.
//
// The journal knows nothing of the walk or of the window: it takes the
// bytes a format will overwrite (Coverage), and says what happened in
// results, so that any pass that writes a target in place can use it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "patch/format.h"
#include "patch/texts.h"
#include "runtime/fs.h"

namespace patch {

// NAME_undo, beside NAME (the backup's naming style).
std::string JournalPathOf(const std::string& target);

// A file of ours is written under its name followed by this, flushed, and
// only then renamed to its own name (the journal, the backup).
inline constexpr const char* kPartial = ".partial";
// Removes a temporary of ours at path that no live process holds (what a
// kill left): 0 when the name is free now, kInUse when a live one has it.
int RemoveStaleTemporary(const std::string& path);

// A journal's file in memory, read through its fields. Its layout, every
// number little-endian:
//   0  magic (8), version (4), length of the whole file (8)
//  20  identity: volume, ID high, ID low, old size, last-write time (8 each)
//  60  ranges (4), old bytes (8), name length (4), program length (4)
//  80  name, program (each padded with zero bytes to a multiple of 8), the
//      ranges (from, to: 4 + 4 each), the old bytes
//  end checksum (8) of everything before it
// The ranges lie below the old size, sorted and apart; the size puts back
// the rest.
class JournalImage {
 public:
  enum class Kind {
    NotOurs,  // no magic of ours (or a version this program cannot read)
    Torn,     // our magic, cut off or spoilt: killed while it was written
    Valid,
  };
  // Lays out a journal of these parts, ranges (and old bytes) from
  // coverage below identity.size. withOld: the whole file, its old bytes
  // left for the caller (Old()), and Seal() then sets the checksum; without,
  // only what comes before the old bytes (Size() is then its size).
  void Make(const std::string& name, const std::string& program, const rtl::FileIdentity& identity,
            const Coverage& coverage, bool withOld = true);
  void Seal();
  // Room for size bytes read from a file, then what they are; bounded:
  // every count is checked against the bytes there.
  uint8_t* Space(size_t size);
  Kind Judge() const;

  const uint8_t* Bytes() const { return bytes_.get(); }
  size_t Size() const { return size_; }
  rtl::FileIdentity Identity() const;
  std::string Name() const;
  bool NameIs(const std::string& name) const;
  std::string Program() const;
  uint32_t RangeCount() const;
  ByteRange Range(size_t i) const;
  uint64_t OldCount() const;
  uint8_t* Old() const;
  size_t RangesAt() const;

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

class UndoJournal {
 public:
  UndoJournal() = default;
  UndoJournal(const UndoJournal&) = delete;
  UndoJournal& operator=(const UndoJournal&) = delete;

  // Reads the old bytes of what coverage marks below the target's size,
  // writes the journal as a new file, flushes it and its folder, and holds
  // it until Finish or RollBack. False, with nothing made, where the folder
  // takes no new file (a writable file in a read-only folder) or the target
  // is a device: the pass then goes on without. Any other failure raises
  // rtl::IoError with the line kUnchanged, the target untouched.
  bool Begin(const std::string& target, const std::string& program, const Coverage& coverage);
  bool Active() const { return journal_.IsOpen(); }
  // After the target's flush: the journal goes.
  void Finish() noexcept;
  // In a handler of whatever stopped the pass, after the target's own file
  // was abandoned: RollBack, then changed cleared when the target is as it
  // was, kept set when the journal stays; an rtl::IoError being handled
  // gets the line that says which (kUnchanged or kPutBackLater).
  void Abort(bool& changed, bool& kept) noexcept;
  // Puts the target back as it was (bytes, size, last-write time), flushes
  // it and removes the journal: true. False where that fails, or where no
  // journal was begun; a journal then stays for the next run.
  bool RollBack() noexcept;

 private:
  std::string journalPath_;
  JournalImage image_;
  rtl::PlainFile target_, journal_;
};

enum class Recovery {
  None,     // no journal of ours beside the file (a torn one is removed)
  Undone,   // put back: the file is as it was before the cut-off pass
  InUse,    // another process is patching the file right now
  Foreign,  // the journal belongs to another file
  Changed,  // the file holds bytes that are neither old nor the patch's
  NoPatch,  // the check needs the patch, and its program cannot be read
  Failed,   // an I/O failure while putting it back
};

struct RecoveryReport {
  Recovery result = Recovery::None;
  int code = 0;  // the I/O error that stopped it, or 0
};

// What a recovery tells the user: Nothing for None.
Say SayOf(Recovery result);

// Puts target back from a journal beside it. Each range must hold, byte by
// byte, its old bytes or bytes the patch writes there (the patch read from
// program, or, when that is empty, from the file the journal names);
// anything else, or a journal of another file, leaves both as they are.
// Never raises.
RecoveryReport RecoverTarget(const std::string& target, const std::string& program);

// What the journal beside target is, without touching it.
JournalImage::Kind JournalBeside(const std::string& target);

// Raises rtl::IoError(code) with the line kUnchanged: for a failure before
// anything of the target changed.
[[noreturn]] void StopUnchanged(int code);

}  // namespace patch
