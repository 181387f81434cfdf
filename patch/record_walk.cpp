#include "patch/record_walk.h"

#include <string>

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
// read again before each byte is written.
void HandlePlain(rtl::File& self, rtl::File& target, const RecordGrid& grid, int row,
                 uint32_t size, WalkMode mode, const std::string& execute) {
  for (uint32_t k = 0; k < size; ++k) {
    uint8_t byte;
    self.Read(&byte, 1);
    if (mode == WalkMode::Preview) continue;
    if (grid.CellIs(3, row, execute)) target.Write(&byte, 1);
  }
}

void HandleRun(rtl::File& self, rtl::File& target, const RecordGrid& grid, int row,
               WalkMode mode, const std::string& execute) {
  const uint32_t count = ReadWord(self);
  const uint8_t value = static_cast<uint8_t>(ReadByte(self));
  if (mode == WalkMode::Preview) return;
  for (uint32_t k = 0; k < count; ++k)
    if (grid.CellIs(3, row, execute)) target.Write(&value, 1);
}

}  // namespace

void WalkRecords(rtl::File& self, rtl::File& target, RecordGrid& grid, WalkMode mode) {
  const std::string execute = kExecute;
  for (int i = 0;; ++i) {
    const uint32_t offset = ReadOffset(self);
    grid.SetCell(0, i, DecimalText(i + 1));
    grid.SetCell(1, i, HexText(static_cast<int32_t>(offset)));
    if (offset == kTerminator) return;
    const uint32_t size = ReadWord(self);
    grid.SetCell(2, i, HexText(static_cast<int32_t>(offset + size) - 1));
    grid.SetCell(3, i, kExecute);
    grid.SetRowCount(grid.RowCount() + 1);
    target.Seek(offset);
    if (size != 0)
      HandlePlain(self, target, grid, i, size, mode, execute);
    else
      HandleRun(self, target, grid, i, mode, execute);
  }
}

}  // namespace patch
