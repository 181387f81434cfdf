// The record list: a data-only string grid with the behaviour of the window
// toolkit's string grid that the passes rely on. It is never shown, so it
// keeps texts and counts only.
#pragma once

#include <string>
#include <vector>

namespace patch {

class RecordGrid {
 public:
  // As the main window creates it: five columns, five rows, one fixed of each.
  RecordGrid();

  // n below 1 is taken as 1; fixed rows not fewer than n become n - 1; rows
  // beyond n are dropped with their texts; new rows start with empty texts.
  void SetRowCount(int n);
  int RowCount() const { return rowCount_; }
  int ColCount() const { return colCount_; }
  int FixedRows() const { return fixedRows_; }
  int FixedCols() const { return fixedCols_; }

  // Outside the grid: SetCell does nothing, GetCell leaves text as it was.
  // Inline: the apply pass reads the action cell before every byte.
  void SetCell(int col, int row, const std::string& text) {
    if (Inside(col, row)) cells_[Index(col, row)] = text;
  }
  void GetCell(int col, int row, std::string& text) const {
    if (Inside(col, row)) text = cells_[Index(col, row)];
  }
  // Reads a cell and compares it with text, without copying it out; false
  // outside the grid.
  bool CellIs(int col, int row, const std::string& text) const {
    return Inside(col, row) && cells_[Index(col, row)] == text;
  }

 private:
  bool Inside(int col, int row) const {
    return col >= 0 && col < colCount_ && row >= 0 && row < rowCount_;
  }
  size_t Index(int col, int row) const {
    return static_cast<size_t>(row) * static_cast<size_t>(colCount_) + static_cast<size_t>(col);
  }

  int colCount_;
  int rowCount_;
  int fixedRows_;
  int fixedCols_;
  std::vector<std::string> cells_;  // row by row, colCount_ texts each
};

}  // namespace patch
