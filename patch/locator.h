// Finding the appended patch in the program's own file.
#pragma once

#include <cstdint>
#include <string>

#include "patch/steps.h"
#include "runtime/io.h"

namespace patch {

// The count bytes' decimal texts, concatenated without separators.
std::string WindowText(const uint8_t* window, int count = 9);

// Slides a 9-byte window over the file from position 0 until it reads the
// marker, then reads the 5 header bytes: the file is left at the first
// record. A file that starts with the header (a plain patch, which the tools
// hand the passes as it is) reads as if the four zero bytes stood before it;
// the program's own file starts with its executable header instead. A file
// without either fails with the end-of-file I/O error. Returns the position
// of the header.
uint64_t LocatePayload(rtl::File& self);

// Any format's payload: the slide of LocatePayload, stopping at the first
// marker of any format (patch/format.h), or a file that starts with a
// format's header. The file is left after the header; no marker fails with
// the end-of-file I/O error.
struct PayloadAt {
  PayloadFormat format;
  uint64_t header;  // position of the header ("PATCH", "BPS1")
};
PayloadAt LocateAnyPayload(rtl::File& self);

}  // namespace patch
