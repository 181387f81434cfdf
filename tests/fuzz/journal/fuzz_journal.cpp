// The input is a journal file found beside a target. Judging it must never
// read outside it; one judged valid must hold what its layout promises
// (ranges sorted, apart, inside the old size, their bytes all there); and
// recovery from it, beside a small target, must end in a result without
// touching anything it does not vouch for: a journal of another file (they
// all are, by their file ID) leaves the target as it was.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "patch/undo_journal.h"
#include "runtime/fs.h"
#include "tests/fixtures/ips/test_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  patch::JournalImage image;
  if (size) std::memcpy(image.Space(size), data, size);
  // Every other input gets its length and checksum put right, so that the
  // layout behind them is fuzzed too, not only the checksum.
  std::vector<uint8_t> sealed;
  if (size >= 88 && size % 2 == 1) {
    const uint64_t length = size;
    std::memcpy(const_cast<uint8_t*>(image.Bytes()) + 12, &length, 8);
    image.Seal();
    sealed.assign(image.Bytes(), image.Bytes() + size);
    data = sealed.data();
  }
  if (image.Judge() == patch::JournalImage::Kind::Valid) {
    uint64_t total = 0, last = 0;
    for (uint32_t i = 0; i < image.RangeCount(); ++i) {
      const patch::ByteRange r = image.Range(i);
      if (r.from < last || r.to <= r.from || r.to > image.Identity().size) __builtin_trap();
      last = r.to;
      total += r.to - r.from;
    }
    if (total != image.OldCount() || image.Old() + total > image.Bytes() + image.Size()) __builtin_trap();
    (void)image.Name(), (void)image.Program();
  }
  static const ipsfix::TempDir dir;
  const std::string target = dir.File("t.bin");
  const std::vector<uint8_t> before(300, 0x5A);
  ipsfix::WriteFileBytes(target, before);
  ipsfix::WriteFileBytes(patch::JournalPathOf(target), std::vector<uint8_t>(data, data + size));
  const patch::RecoveryReport report = patch::RecoverTarget(target, "");
  if (report.result != patch::Recovery::None && report.result != patch::Recovery::Foreign) __builtin_trap();
  if (ipsfix::ReadFileBytes(target) != before) __builtin_trap();
  rtl::DeleteFileAt(patch::JournalPathOf(target));
  return 0;
}
