// The input is a program file: the passes read the payload from it and run
// against a small target, with the backup box ticked. Every outcome must be a finished pass or
// an IoError, and what the target holds afterwards must be what the tests'
// plain model of IPS apply makes of the payload: the whole patch applied
// when it is complete, nothing at all when the preview finds it cut short.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "patch/passes.h"
#include "runtime/io.h"
#include "tests/fixtures/ips/ips_model.h"
#include "tests/fixtures/ips/quiet_host.h"
#include "tests/fixtures/ips/test_files.h"

namespace {

// The payload after the first marker, "PATCH" included; empty without one.
std::vector<uint8_t> Payload(const uint8_t* data, size_t size) {
  static const uint8_t kMarker[] = {0, 0, 0, 0, 'P', 'A', 'T', 'C', 'H'};
  const uint8_t* at = std::search(data, data + size, std::begin(kMarker), std::end(kMarker));
  if (at == data + size) return {};
  return std::vector<uint8_t>(at + 4, data + size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ipsfix::TempDir dir;
  const std::string program = dir.File("p.exe");
  ipsfix::QuietHost host;
  host.backup = true;
  host.target = dir.File("t.bin");
  const std::vector<uint8_t> original(64, 0x5A);
  ipsfix::WriteFileBytes(program, std::vector<uint8_t>(data, data + size));
  ipsfix::WriteFileBytes(host.target, original);
  // The last input's backup: kept, the next one would go to NAME_backup2, ...
  std::remove((host.target + "_backup").c_str());
  patch::PatchSession session{.StartDir = dir.Path(), .ProgramPath = program};
  const patch::RecordGrid& grid = session.RecordGrid;
  bool failed = false;
  try {
    patch::RunPreview(session, host);
    patch::RunApply(session, host);
  } catch (const rtl::IoError& e) {
    if (e.Code() != 100) __builtin_trap();  // only a short payload can fail here
    failed = true;
  }
  const std::vector<uint8_t> payload = Payload(data, size);
  const ipsfix::ModelResult model = ipsfix::ModelApply(payload, original);
  if (failed == (model.complete && !payload.empty())) __builtin_trap();
  const std::vector<uint8_t> got = ipsfix::ReadFileBytes(host.target);
  if (got != (failed ? original : model.target)) __builtin_trap();
  if (!failed && grid.RowCount() != std::max<int>(1, static_cast<int>(model.records))) __builtin_trap();
  return 0;
}
