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

void RecordGrid::SetCell(int col, int row, const std::string& text) {
  if (!Inside(col, row)) return;
  Cell& cell = cells_[Index(col, row)];
  cell.text = text;
  cell.isExecute = IsExecute(text);
}

}  // namespace patch
