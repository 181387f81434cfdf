#include "patch/record_walk.h"

#include "patch/hex_text.h"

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

// Plain record: one byte from the self-copy at a time; the action cell is
// read again before each byte is written. The two modes have loops of their
// own so that neither tests the mode per byte, and the loops stay out of
// WalkRecords so that the files' addresses stay in registers: the position
// kept in memory is then forwarded from store to load without a round trip.
[[gnu::noinline]] void DropPlain(rtl::File& self, uint32_t size) {
  for (uint32_t k = 0; k < size; ++k) {
    uint8_t byte;
    self.Read(&byte, 1);
  }
}

[[gnu::noinline]] void ApplyPlain(rtl::File& self, rtl::File& target, const RecordGrid& grid, int row,
                uint32_t size) {
  for (uint32_t k = 0; k < size; ++k) {
    uint8_t byte;
    self.Read(&byte, 1);
    if (grid.CellIsExecute(3, row)) target.Write(&byte, 1);
  }
}

[[gnu::noinline]] void ApplyRun(rtl::File& target, const RecordGrid& grid, int row, uint32_t count,
                                uint8_t value) {
  for (uint32_t k = 0; k < count; ++k)
    if (grid.CellIsExecute(3, row)) target.Write(&value, 1);
}

void HandleRun(rtl::File& self, rtl::File& target, const RecordGrid& grid, int row,
               WalkMode mode) {
  const uint32_t count = ReadWord(self);
  const uint8_t value = static_cast<uint8_t>(ReadByte(self));
  if (mode == WalkMode::Apply) ApplyRun(target, grid, row, count, value);
}

}  // namespace

void WalkRecords(rtl::File& self, rtl::File& target, RecordGrid& grid, WalkMode mode) {
  const std::string execute = kExecute;  // made once, not once per record
  for (int i = 0;; ++i) {
    const uint32_t offset = ReadOffset(self);
    grid.SetCell(0, i, DecimalText(i + 1));
    grid.SetCell(1, i, HexText(static_cast<int32_t>(offset)));
    if (offset == kTerminator) return;
    const uint32_t size = ReadWord(self);
    grid.SetCell(2, i, HexText(static_cast<int32_t>(offset + size) - 1));
    grid.SetCell(3, i, execute);
    grid.SetRowCount(grid.RowCount() + 1);
    target.Seek(offset);
    if (size != 0 && mode == WalkMode::Preview)
      DropPlain(self, size);
    else if (size != 0)
      ApplyPlain(self, target, grid, i, size);
    else
      HandleRun(self, target, grid, i, mode);
  }
}

}  // namespace patch
