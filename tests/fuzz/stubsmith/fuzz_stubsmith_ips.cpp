// An IPS patch given to make or check: parsed, reported on (warnings, totals,
// the record table). The same bytes as two halves go through diff, whose
// patch the tests' model must turn the first half into the second with; and
// as an info text through the code-page conversion.
#include "tests/fixtures/ips/ips_model.h"
#include "tools/stubsmith/formats/info_text.h"
#include "tools/stubsmith/formats/ips.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace stubsmith;
  const ByteSpan bytes(data, size);
  IpsPatch patch;
  std::string error;
  if (ParseIps(bytes, 0, patch, error)) {
    (void)IpsWarnings(bytes, patch);
    (void)RecordTable(patch);
    (void)Summarise(patch);
  } else if (error.empty()) {
    __builtin_trap();
  }
  const ByteSpan original = bytes.first(size / 2), modified = bytes.subspan(size / 2);
  Bytes diff;
  if (DiffIps(original, modified, diff, error)) {
    ipsfix::ModelResult model = ipsfix::ModelApply(diff, Bytes(original.begin(), original.end()));
    if (!model.complete || model.target != Bytes(modified.begin(), modified.end())) __builtin_trap();
  }
  std::vector<std::string> warnings;
  (void)PrepareInfoText(bytes, warnings);
  return 0;
}
