// The input is a program file: the passes read the payload from it and run
// against a small target, with the backup box ticked. Every outcome must be a finished pass or
// an IoError, and what the target holds afterwards must be what the tests'
// plain model of IPS apply makes of the payload: the whole patch applied
// when it is complete, nothing at all when the preview finds it cut short.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// How many inputs had the write-back join runs, write straight to disk or
// stream, printed as the run ends: each must take part in a good share.
struct PathShare {
  size_t inputs = 0, joining = 0, direct = 0, streamed = 0;
  ~PathShare() {
    std::fprintf(stderr, "fuzz_ips: of %zu inputs, %zu joined runs, %zu wrote straight to disk, %zu streamed\n", inputs,
                 joining, direct, streamed);
  }
} share;

// The cache's sizes for an input, from its size (most end in "EOF"): the program's for
// half of them (a small target never reaches its large write or its
// streaming), sizes that a 64-byte target reaches for the others.
rtl::File::Tuning TuningFor(size_t size) {
  static const rtl::File::Tuning program = rtl::File::Tune({});
  switch (size % 4) {
    case 2: return {8, program.streamedBlocks};
    case 3: return {program.directWrite, 0};
    default: return program;
  }
}

constexpr size_t kTargetSize = 64;

// Three of four mutated inputs are made a complete patch over the target: a
// byte mutation mostly breaks the marker or the terminator, or makes offsets
// far past a 64-byte target, where every write grows the file and goes to
// disk at once, so that the cached write-back, its joined runs above all,
// would hardly ever run. A marker goes first where none is left; seven of
// eight records (as the seed's bits say) are made short and put inside the
// target; the patch ends with the terminator after its last whole record.
size_t MakeComplete(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  static const uint8_t kMarker[] = {0, 0, 0, 0, 'P', 'A', 'T', 'C', 'H'};
  size_t p = size - Payload(data, size).size() + 5;
  if (p == size + 5) {  // no marker left: the records follow a new one
    if (size + sizeof kMarker > maxSize) return size;
    std::memmove(data + sizeof kMarker, data, size);
    std::memcpy(data, kMarker, sizeof kMarker);
    size += sizeof kMarker;
    p = sizeof kMarker;
  }
  for (unsigned bits = seed; p + 5 <= size; bits = bits >> 1 | bits << 31) {
    if (data[p] == 'E' && data[p + 1] == 'O' && data[p + 2] == 'F') return size;
    if (bits % 8 && p + 7 <= size) {
      const bool run = data[p + 3] == 0 && data[p + 4] == 0;
      data[p] = data[p + 1] = 0;
      data[p + 2] = static_cast<uint8_t>((data[p + 2] + (bits >> 3)) % (kTargetSize - 16));
      if (run) {
        data[p + 5] = 0;
        data[p + 6] %= 17;
      } else {
        data[p + 3] = 0;
        data[p + 4] = static_cast<uint8_t>(1 + data[p + 4] % 16);
      }
    }
    const size_t length = size_t{data[p + 3]} << 8 | data[p + 4];
    if (p + 5 + (length ? length : 3) > size) break;
    p += 5 + (length ? length : 3);
  }
  if (p + 3 > maxSize) return size;
  std::memcpy(data + p, "EOF", 3);
  return p + 3;
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  size = LLVMFuzzerMutate(data, size, maxSize);
  return seed % 4 ? MakeComplete(data, size, maxSize, seed / 4) : size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ipsfix::TempDir dir;
  const std::string program = dir.File("p.exe");
  ipsfix::QuietHost host;
  host.backup = true;
  host.target = dir.File("t.bin");
  const std::vector<uint8_t> original(kTargetSize, 0x5A);
  ipsfix::WriteFileBytes(program, std::vector<uint8_t>(data, data + size));
  ipsfix::WriteFileBytes(host.target, original);
  // The last input's backup: kept, the next one would go to NAME_backup2, ...
  std::remove((host.target + "_backup").c_str());
  patch::PatchSession session{.StartDir = dir.Path(), .ProgramPath = program};
  const patch::RecordGrid& grid = session.RecordGrid;
  bool failed = false;
  rtl::File::Tune(TuningFor(size));
  const rtl::File::Paths before = rtl::File::Taken();
  try {
    patch::RunPreview(session, host);
    patch::RunApply(session, host);
  } catch (const rtl::IoError& e) {
    if (e.Code() != 100) __builtin_trap();  // only a short payload can fail here
    failed = true;
  }
  ++share.inputs;
  const rtl::File::Paths& after = rtl::File::Taken();
  share.joining += after.joined > before.joined;
  share.direct += after.direct > before.direct;
  share.streamed += after.streamed > before.streamed;
  const std::vector<uint8_t> payload = Payload(data, size);
  const ipsfix::ModelResult model = ipsfix::ModelApply(payload, original);
  if (failed == (model.complete && !payload.empty())) __builtin_trap();
  const std::vector<uint8_t> got = ipsfix::ReadFileBytes(host.target);
  if (got != (failed ? original : model.target)) __builtin_trap();
  if (!failed && grid.RowCount() != std::max<int>(1, static_cast<int>(model.records))) __builtin_trap();
  return 0;
}
