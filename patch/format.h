// The boundary between the steps and a patch format. Each format lives in a
// folder of its own (patch/ips/, patch/bps/) and is one row of kFormats
// (patch/formats.cpp): the steps, the locator and the journal's recovery
// reach it only through its row. A format is of one of two kinds:
//  - patched in place under the undo journal (IPS): before its first write
//    it tells how far its writes reach (the size to reserve) and which bytes
//    they overwrite (Coverage), so that the journal can hold the old ones;
//  - a new file that replaces the target (BPS): it reads the source anywhere
//    while it writes, so its result goes to a new file beside the target,
//    which it checks against its own source and result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "patch/progress.h"
#include "patch/steps.h"
#include "runtime/io.h"

namespace patch {

// The bytes [from, to) of the target that one write or more overwrite.
struct ByteRange {
  uint32_t from, to;
};

// Which bytes of the target an in-place format overwrites, one bit per
// offset below 2^24 + 2^16 (all an IPS record reaches, so at most 2 MiB of
// bits): overlapping writes cost nothing more, and the union comes out
// sorted, without a sort.
class Coverage {
 public:
  Coverage() = default;
  Coverage(const Coverage&) = delete;
  Coverage& operator=(const Coverage&) = delete;
  ~Coverage();
  void Mark(uint32_t from, uint32_t to);
  // The union as sorted ranges apart from each other, cut at below, into
  // out (when not null); returns how many.
  size_t Ranges(uint64_t below, ByteRange* out) const;

 private:
  uint64_t* bits_ = nullptr;  // zero pages until marked
  size_t words_ = 0;          // up to the highest word marked
};

// What an in-place format writes, handed over one write at a time.
class RecordSink {
 public:
  virtual void Take(uint32_t offset, const uint8_t* data, uint32_t length) = 0;

 protected:
  ~RecordSink() = default;
};

struct PatchFormat {
  // The locator's marker: the decimal text of four zero bytes and the
  // format's header (the program's image holds the text, never the bytes),
  // and the header's length.
  const char* markerText;
  uint8_t headerSize;
  // "Select file", the header found at session.PayloadAt and self just
  // after it: the payload checked as far as the format checks it before the
  // file is judged. A patch that knows its source and result makes them
  // session.Check; null where the program's own check record stays.
  void (*open)(PatchSession& session, rtl::File& self);
  // The chosen file judged (JudgeTarget, or the format's own rules first),
  // at "Select file" and again at "Patch!" where the file changed since.
  StepResult (*judge)(PatchSession& session, ProgressSink& progress);
  // The record list filled by a walk that writes nothing; null where the
  // format lists nothing.
  void (*list)(PatchSession& session, ProgressSink& progress);

  // In place (self just after the header, target open for writing):
  // measure returns how far the writes reach and marks what they overwrite,
  // before anything is written; write then writes them. writes reads the
  // payload alone (self just after the header): how far its writes reach,
  // with coverage what they overwrite, with a sink each write's bytes (the
  // journal's recovery checks a cut-off patch with them); false where the
  // payload cannot be read whole.
  uint64_t (*measure)(PatchSession& session, rtl::File& self, rtl::File& target, Coverage& coverage);
  void (*write)(PatchSession& session, rtl::File& self, rtl::File& target, ProgressSink& progress);
  bool (*writes)(rtl::File& self, uint64_t& reach, Coverage* coverage, RecordSink* sink);

  // A new file: the result written into work (new, open for writing) from
  // the target and the payload; false when it is not the patch's result.
  bool (*writeNew)(const PatchSession& session, ProgressSink& progress, rtl::File& work);

  bool InPlace() const { return write != nullptr; }
};

// Every format the program reads, indexed by PayloadFormat; the locator
// tries their markers in this order.
extern const PatchFormat* const kFormats[];
inline constexpr size_t kFormatCount = 2;

inline const PatchFormat& FormatOf(PayloadFormat format) { return *kFormats[static_cast<size_t>(format)]; }

}  // namespace patch
