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
#include "tests/fuzz/bps/fuzz_case.h"

using bpsfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bpsfuzz::FuzzCase c;
  if (!bpsfuzz::ReadCase(data, size, c)) return 0;
  const uint8_t flags = c.flags;
  const bpsfix::ModelResult& model = c.model;

  patch::bps::Windows windows;
  if (flags & 2)
    windows = {.patch = 1u + (flags >> 4 & 3),
               .source = 1u + (flags >> 6) * 3,
               .sourceBlock = 1u + (flags >> 2 & 3),
               .target = 3,
               .keep = 1};
  patch::bps::SpanSource patch(c.patch), from(c.source);
  patch::bps::VectorSink sink;
  const patch::bps::Report r = patch::bps::ApplyPatch(patch, from, sink, true, nullptr, windows);
  Check(model.why == bpsfix::ModelWord(r.fault));
  if (r.ok() || r.fault == patch::bps::Fault::TargetCrc)
    Check(sink.bytes == model.target);
  else
    Check(sink.bytes.empty());
  return 0;
}
