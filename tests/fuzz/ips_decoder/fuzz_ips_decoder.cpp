// The input is a program file. The program's passes read its patch through
// the locator and the record walk; the tools read it through HasHeader (a
// plain patch starts the file), FindMarker and DecodeIps. Both must agree on whether the patch is whole, on how many
// records it has, and on every byte the apply pass writes.
#include <cstdint>
#include <span>
#include <string>

#include "patch/ips/ips_format.h"
#include "patch/passes.h"
#include "runtime/io.h"
#include "tests/fixtures/ips/quiet_host.h"
#include "tests/fixtures/ips/test_files.h"

namespace {

constexpr size_t kTargetSize = 64;

void Check(bool agree) {
  if (!agree) __builtin_trap();
}

// The decoded records written into the target in payload order.
std::vector<uint8_t> Applied(std::span<const uint8_t> file, const patch::IpsList& list) {
  std::vector<uint8_t> target(kTargetSize, 0x5A);
  for (const patch::IpsRecord& r : list.records) {
    if (r.length == 0) continue;
    if (target.size() < r.End()) target.resize(r.End(), 0);
    for (uint32_t k = 0; k < r.length; ++k) target[r.offset + k] = r.run ? r.value : file[r.dataAt + k];
  }
  return target;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ipsfix::TempDir dir;
  const std::string program = dir.File("p.exe");
  const std::span<const uint8_t> file(data, size);
  ipsfix::QuietHost host;
  host.answer = true;  // go on, so the whole walk is compared
  host.target = dir.File("t.bin");
  ipsfix::WriteFileBytes(program, std::vector<uint8_t>(data, data + size));
  ipsfix::WriteFileBytes(host.target, std::vector<uint8_t>(kTargetSize, 0x5A));
  patch::PatchSession session{.StartDir = dir.Path(), .ProgramPath = program};
  const patch::RecordGrid& grid = session.RecordGrid;
  int code = 0;
  try {
    patch::RunPreview(session, host);
    patch::RunApply(session, host);
  } catch (const rtl::IoError& e) {
    code = e.Code();
  }
  const std::optional<size_t> marker = patch::FindMarker(file);
  const std::optional<size_t> header = patch::HasHeader(file) ? 0 : marker ? std::optional(*marker + 4) : std::nullopt;
  const patch::IpsList list = header ? patch::DecodeIps(file, *header) : patch::IpsList{};
  Check(code == (list.Complete() ? 0 : 100));
  const size_t records = list.records.size();
  const std::vector<uint8_t> target = ipsfix::ReadFileBytes(host.target);
  if (list.Complete()) {
    // One row per record; with none, the one row left holds the terminator's texts.
    std::string action;
    grid.GetCell(3, 0, action);
    Check(grid.RowCount() == static_cast<int>(records == 0 ? 1 : records));
    Check((action == patch::kExecute) == (records > 0));
    Check(target == Applied(file, list));
  } else if (header) {
    // The preview stopped in the record that runs out: its row is there,
    // and a second once its offset and size were read. Nothing was written.
    const bool headerRead = size - list.stop >= 5;
    Check(grid.RowCount() == static_cast<int>(records + 1 + (headerRead ? 1 : 0)));
    Check(target == std::vector<uint8_t>(kTargetSize, 0x5A));
  }
  return 0;
}
