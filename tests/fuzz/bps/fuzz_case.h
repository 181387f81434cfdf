// The input both BPS fuzz targets read: a flags byte, the source's length
// and bytes, then the patch. With flag 1 the CRCs are mended, so that fuzzed
// actions reach a decoder's writer and not only its check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "patch/bps/bps_format.h"
#include "tests/fixtures/bps/bps_model.h"

namespace bpsfuzz {

inline void Check(bool agree) {
  if (!agree) __builtin_trap();
}

struct FuzzCase {
  uint8_t flags = 0;
  bpsfix::Bytes source, patch;
  bpsfix::ModelResult model;  // what the model makes of the patch
};

// False for an input too short, or whose patch asks for a target over 64 KiB
// (a few bytes can ask for exabytes, which both sides would write).
inline bool ReadCase(const uint8_t* data, size_t size, FuzzCase& c) {
  if (size < 2) return false;
  c.flags = data[0];
  const size_t sourceSize = data[1] < size - 2 ? data[1] : size - 2;
  c.source.assign(data + 2, data + 2 + sourceSize);
  c.patch.assign(data + 2 + sourceSize, data + size);
  patch::bps::SpanSource bytes(c.patch);
  if (patch::bps::CheckPatch(bytes, nullptr).layout.targetSize > (64u << 10)) return false;
  if (c.flags & 1) bpsfix::MendCrcs(c.patch, c.source);
  c.model = bpsfix::ModelApply(c.patch, c.source);
  return true;
}

}  // namespace bpsfuzz
