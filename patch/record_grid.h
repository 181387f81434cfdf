// The record list: a data-only string grid with the behaviour of the window
// toolkit's string grid that the passes rely on. It is never shown, so it
// keeps texts and counts only.
#pragma once

#include <cstring>
#include <string>
#include <vector>

namespace patch {

// The action text of every record's row (column 3).
inline constexpr char kExecute[] = "Execute";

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
  void SetCell(int col, int row, const std::string& text);
  void GetCell(int col, int row, std::string& text) const {
    if (Inside(col, row)) text = cells_[Index(col, row)].text;
  }
  // Reads a cell and compares it with text, without copying it out; false
  // outside the grid.
  bool CellIs(int col, int row, const std::string& text) const {
    return Inside(col, row) && cells_[Index(col, row)].text == text;
  }
  // CellIs(col, row, kExecute), answered from a flag that SetCell keeps with
  // the text: the apply pass asks it before every byte it writes.
  bool CellIsExecute(int col, int row) const { return Inside(col, row) && cells_[Index(col, row)].isExecute; }

 private:
  // text == kExecute with the length known here, so no library call.
  static bool IsExecute(const std::string& text) {
    constexpr size_t kLength = sizeof kExecute - 1;
    return text.size() == kLength && std::memcmp(text.data(), kExecute, kLength) == 0;
  }
  bool Inside(int col, int row) const { return col >= 0 && col < colCount_ && row >= 0 && row < rowCount_; }
  size_t Index(int col, int row) const {
    return static_cast<size_t>(row) * static_cast<size_t>(colCount_) + static_cast<size_t>(col);
  }

  int colCount_;
  int rowCount_;
  int fixedRows_;
  int fixedCols_;
  struct Cell {
    std::string text;
    bool isExecute = false;  // text == kExecute
  };
  std::vector<Cell> cells_;  // row by row, colCount_ cells each
};

}  // namespace patch
