#include "patch/record_grid.h"

#include <algorithm>

namespace patch {

RecordGrid::RecordGrid() : colCount_(5), fixedRows_(1), fixedCols_(1) { SetRowCount(5); }

void RecordGrid::SetRowCount(int n) {
  if (n < 1) n = 1;
  if (fixedRows_ >= n) fixedRows_ = n - 1;
  rowCount_ = n;
  // The rows that stay keep their texts; new rows get empty ones, also
  // where a page holds what dropped rows left.
  const size_t want = static_cast<size_t>(n) * static_cast<size_t>(colCount_);
  while (pages_.size() * kPageCells < want) pages_.emplace_back(new Cell[kPageCells]);
  for (size_t at = cellsInUse_; at < want;) {
    const size_t end = std::min(want, (at / kPageCells + 1) * kPageCells);
    std::memset(&pages_[at / kPageCells][at % kPageCells], 0, (end - at) * sizeof(Cell));
    at = end;
  }
  cellsInUse_ = want;
}

void RecordGrid::SetCell(int col, int row, std::string_view text) {
  if (!Inside(col, row)) return;
  Cell& cell = At(col, row);
  if (text.size() <= sizeof cell.text) {
    std::memcpy(cell.text, text.data(), text.size());
    cell.length = static_cast<uint8_t>(text.size());
    return;
  }
  uint32_t slot = static_cast<uint32_t>(long_.size());
  if (cell.length == kLong)
    std::memcpy(&slot, cell.text, sizeof slot);
  else
    long_.emplace_back();
  long_[slot] = text;
  std::memcpy(cell.text, &slot, sizeof slot);
  cell.length = kLong;
}

}  // namespace patch
