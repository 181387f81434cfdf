// The record walk that both passes share: reads the IPS records after the
// header, fills the record list and hands each record's data to the pass.
#pragma once

#include <cstdint>
#include <vector>

#include "patch/ips_format.h"
#include "patch/record_grid.h"
#include "runtime/fs.h"
#include "runtime/io.h"

namespace patch {

enum class WalkMode {
  Preview,  // data read and dropped; the target only positioned
  Apply,    // every byte whose record's action cell reads "Execute" is written
};

// Walks from the program file's current position (the locator's) up to the
// terminator. Returns with the terminator's row still in the list and both
// files open: the passes drop the row and close the files in their own order.
// The result is how far the records reach: the highest end of a record that
// writes anything (0 when none does), the size the target needs.
// Progress, when given, hears how far through the patch the walk is, every
// MiB of work (bytes of the patch and of the target) or 4096 records.
uint64_t WalkRecords(rtl::File& self, rtl::File& target, RecordGrid& grid, WalkMode mode,
                     rtl::Progress* progress = nullptr);

// The bytes [from, to) of the target that one record or more overwrite.
struct ByteRange {
  uint32_t from, to;
};

// Which bytes of the target the records overwrite, one bit per offset (an
// IPS record ends below 2^24 + 2^16, so at most 2 MiB of bits): overlapping
// records cost nothing more, and the union comes out sorted, without a sort.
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
  uint64_t* bits_ = nullptr;  // all an IPS record reaches, zero pages until marked
  size_t words_ = 0;          // up to the highest word marked
};

// What a record writes, handed over one record at a time (a run as count
// copies of its byte).
class RecordSink {
 public:
  virtual void Take(uint32_t offset, const uint8_t* data, uint32_t length) = 0;

 protected:
  ~RecordSink() = default;
};

// WalkRecords' result from the record headers alone, stepping over the data
// by position and leaving the list alone: the apply pass learns the size to
// reserve from it before anything changes, and with coverage, which bytes
// the records overwrite. With a sink, the data is read and handed to it
// instead of being stepped over. False where the payload ends inside a
// record or a read fails; the pass then walks as the preview does, which
// fills the list as far as it gets and raises the error.
bool MeasureRecords(rtl::File& self, uint64_t& reach, Coverage* coverage = nullptr, RecordSink* sink = nullptr);

}  // namespace patch
