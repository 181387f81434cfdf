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
  int RowCount() const { return static_cast<int>(rows_.size()); }
  int ColCount() const { return colCount_; }
  int FixedRows() const { return fixedRows_; }
  int FixedCols() const { return fixedCols_; }

  // Outside the grid: SetCell does nothing, GetCell leaves text as it was.
  void SetCell(int col, int row, const std::string& text);
  void GetCell(int col, int row, std::string& text) const;

 private:
  bool Inside(int col, int row) const;

  int colCount_;
  int fixedRows_;
  int fixedCols_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace patch
