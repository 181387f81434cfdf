// The record walk that both passes share: reads the IPS records after the
// header, fills the record list and hands each record's data to the pass.
// What the records overwrite and how they are handed to a sink are the
// in-place formats' (patch/format.h).
#pragma once

#include <cstdint>
#include <vector>

#include "patch/format.h"
#include "patch/ips/ips_format.h"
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

// WalkRecords' result from the record headers alone, stepping over the data
// by position and leaving the list alone: the apply pass learns the size to
// reserve from it before anything changes, and with coverage, which bytes
// the records overwrite. With a sink, the data is read and handed to it
// instead of being stepped over. False where the payload ends inside a
// record or a read fails; the pass then walks as the preview does, which
// fills the list as far as it gets and raises the error.
bool MeasureRecords(rtl::File& self, uint64_t& reach, Coverage* coverage = nullptr, RecordSink* sink = nullptr);

}  // namespace patch
