// The tools' BPS decoder against the tests' model. The input is a flags byte, the
// source's length and bytes, then the patch. With the flag set, the harness
// writes the right CRCs over the patch's last twelve bytes, so that fuzzed
// actions reach the writer and not only the check; the windows are tiny or
// the defaults, by another flag.
#include <cstdint>
#include <cstring>

#include "patch/bps/bps_format.h"
#include "tests/fixtures/bps/bps_model.h"
#include "tests/fixtures/bps/fault_words.h"

namespace {

void Check(bool agree) {
  if (!agree) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const size_t sourceSize = data[1] < size - 2 ? data[1] : size - 2;
  const bpsfix::Bytes source(data + 2, data + 2 + sourceSize);
  bpsfix::Bytes patchBytes(data + 2 + sourceSize, data + size);
  // A valid patch of a few bytes can ask for a target of exabytes (one long
  // TargetCopy); both would write it. Keep to small targets.
  {
    patch::bps::SpanSource patch(patchBytes);
    if (patch::bps::CheckPatch(patch, nullptr).layout.targetSize > (64u << 10)) return 0;
  }
  if (flags & 1) bpsfix::MendCrcs(patchBytes, source);
  const bpsfix::ModelResult model = bpsfix::ModelApply(patchBytes, source);

  patch::bps::Windows windows;
  if (flags & 2)
    windows = {.patch = 1u + (flags >> 4 & 3),
               .source = 1u + (flags >> 6) * 3,
               .sourceBlock = 1u + (flags >> 2 & 3),
               .target = 3,
               .keep = 1};
  patch::bps::SpanSource patch(patchBytes), from(source);
  patch::bps::VectorSink sink;
  const patch::bps::Report r = patch::bps::ApplyPatch(patch, from, sink, true, nullptr, windows);
  Check(model.why == bpsfix::ModelWord(r.fault));
  if (r.ok() || r.fault == patch::bps::Fault::TargetCrc)
    Check(sink.bytes == model.target);
  else
    Check(sink.bytes.empty());
  return 0;
}
