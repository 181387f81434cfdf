#include "patch/ips/record_walk.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/invariant.h"

namespace patch {
namespace {

uint32_t ReadByte(rtl::File& self) {
  uint8_t byte;
  self.Read(&byte, 1);
  return byte;
}

// Offsets are three single-byte reads, big-endian.
uint32_t ReadOffset(rtl::File& self) {
  uint32_t value = ReadByte(self) << 16;
  value |= ReadByte(self) << 8;
  return value | ReadByte(self);
}

uint32_t ReadWord(rtl::File& self) {
  uint8_t bytes[2];
  self.Read(bytes, 2);
  return (uint32_t{bytes[0]} << 8) | bytes[1];
}

// A record's bytes move as one span, and its action cell is read once: the
// walk has just set it, nothing else writes it during the pass, so this
// gives exactly the bytes and files of moving them one at a time. Where the
// program file ends inside the data, the bytes before the end are handled and
// then the read that runs out fails, as it would byte by byte.
uint32_t Available(const rtl::File& self, uint32_t size) {
  const uint64_t left = self.Size() - std::min(self.Size(), self.Position());
  return left < size ? static_cast<uint32_t>(left) : size;
}

[[noreturn]] void RanOut() { throw rtl::IoError(static_cast<int>(rtl::IoCode::EndOfFile)); }

[[gnu::noinline]] void DropPlain(rtl::File& self, uint32_t size) {
  const uint32_t there = Available(self, size);
  if (there < size) RanOut();
  self.Seek(self.Position() + size);
}

[[gnu::noinline]] void ApplyPlain(rtl::File& self, rtl::File& target, const RecordGrid& grid, int row, uint32_t size,
                                  uint8_t* buffer) {
  const uint32_t there = Available(self, size);
  self.Read(buffer, there);
  if (grid.CellIsExecute(3, row)) target.Write(buffer, there);
  if (there < size) RanOut();
}

// Returns the run's count.
[[gnu::noinline]] uint32_t HandleRun(rtl::File& self, rtl::File& target, const RecordGrid& grid, int row, WalkMode mode,
                                     uint8_t* buffer) {
  const uint32_t count = ReadWord(self);
  const uint8_t value = static_cast<uint8_t>(ReadByte(self));
  if (mode != WalkMode::Apply || !grid.CellIsExecute(3, row)) return count;
  std::memset(buffer, value, count);
  target.Write(buffer, count);
  return count;
}

// The walk's reports: after enough work, how far through the patch it is.
class WalkReport {
 public:
  WalkReport(rtl::Progress* progress, const rtl::File& self)
      : progress_(progress), start_(self.Position()), end_(std::max(self.Size(), self.Position())) {}
  void After(const rtl::File& self, uint64_t work) {
    if (progress_ == nullptr) return;
    work_ += work;
    if (work_ < (uint64_t{1} << 20) && ++records_ < 4096) return;
    work_ = 0;
    records_ = 0;
    progress_->Advance(self.Position() - start_, end_ - start_);
  }

 private:
  rtl::Progress* progress_;
  uint64_t start_, end_;
  uint64_t work_ = 0;
  int records_ = 0;
};

}  // namespace

bool MeasureRecords(rtl::File& self, uint64_t& reach, Coverage* coverage, RecordSink* sink) {
  reach = 0;
  const std::unique_ptr<uint8_t[]> data(sink ? new uint8_t[65535] : nullptr);
  // The walk's own field readers, so that both read a record alike; without
  // a sink the data is stepped over, and nothing goes into the list.
  try {
    for (;;) {
      const uint32_t offset = ReadOffset(self);
      if (offset == kTerminator) return true;
      uint32_t length = ReadWord(self);
      if (length == 0) {
        length = ReadWord(self);  // a run's count, then its value byte
        const uint32_t value = ReadByte(self);
        if (sink) std::memset(data.get(), static_cast<int>(value), length);
      } else if (sink) {
        self.Read(data.get(), length);
      } else {
        DropPlain(self, length);
      }
      if (length == 0) continue;
      reach = std::max<uint64_t>(reach, uint64_t{offset} + length);
      if (coverage) coverage->Mark(offset, offset + length);
      if (sink) sink->Take(offset, data.get(), length);
    }
  } catch (const rtl::IoError&) {
    return false;
  }
}

uint64_t WalkRecords(rtl::File& self, rtl::File& target, RecordGrid& grid, WalkMode mode, rtl::Progress* progress) {
  // A record's bytes: a size or count field holds at most 65535.
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[65535]);
  uint64_t reach = 0;
  WalkReport report(progress, self);
  for (int i = 0;; ++i) {
    PATCHER_INVARIANT_ONLY(const uint64_t recordStart = self.Position();)
    const uint32_t offset = ReadOffset(self);
    grid.SetNumber(0, i, i + 1, NumberForm::Decimal);
    grid.SetNumber(1, i, static_cast<int32_t>(offset), NumberForm::Hex);
    if (offset == kTerminator) return reach;
    const uint32_t size = ReadWord(self);
    grid.SetNumber(2, i, static_cast<int32_t>(offset + size) - 1, NumberForm::Hex);
    grid.SetExecute(3, i);
    grid.SetRowCount(grid.RowCount() + 1);
    target.Seek(offset);
    // A row the list did not take would leave its record unwritten.
    PATCHER_INVARIANT(grid.CellIsExecute(3, i));
    uint32_t length = size;
    if (size != 0 && mode == WalkMode::Preview)
      DropPlain(self, size);
    else if (size != 0)
      ApplyPlain(self, target, grid, i, size, buffer.get());
    else
      length = HandleRun(self, target, grid, i, mode, buffer.get());
    if (length != 0) reach = std::max<uint64_t>(reach, uint64_t{offset} + length);
    // The record was read to its end, and only the apply walk moved the
    // target past the record's offset, by exactly the bytes it wrote.
    PATCHER_INVARIANT(self.Position() == recordStart + 5 + (size != 0 ? size : 3));
    PATCHER_INVARIANT(target.Position() == offset + (mode == WalkMode::Apply ? length : 0));
    report.After(self, 5 + uint64_t{size != 0 ? size : 3} + (mode == WalkMode::Apply ? length : 0));
  }
}

}  // namespace patch
