#include "patch/record_grid.h"

namespace patch {

RecordGrid::RecordGrid() : colCount_(5), rowCount_(5), fixedRows_(1), fixedCols_(1), cells_(25) {}

void RecordGrid::SetRowCount(int n) {
  if (n < 1) n = 1;
  if (fixedRows_ >= n) fixedRows_ = n - 1;
  rowCount_ = n;
  // resize keeps the texts of the rows that stay and gives new rows empty
  // ones; the storage grows geometrically, so a walk that adds one row per
  // record does not allocate per record.
  cells_.resize(static_cast<size_t>(n) * static_cast<size_t>(colCount_));
}

void RecordGrid::SetCell(int col, int row, std::string_view text) {
  if (!Inside(col, row)) return;
  Cell& cell = cells_[Index(col, row)];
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
