// The record list: a data-only string grid with the behaviour of the window
// toolkit's string grid that the passes rely on. It is never shown, so it
// keeps texts and counts only.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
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
  void SetCell(int col, int row, std::string_view text);
  void GetCell(int col, int row, std::string& text) const {
    if (Inside(col, row)) text = Text(At(col, row));
  }
  // Reads a cell and compares it with text, without copying it out; false
  // outside the grid.
  bool CellIs(int col, int row, const std::string& text) const {
    return Inside(col, row) && Text(At(col, row)) == text;
  }
  // CellIs(col, row, kExecute) without a library call: the apply pass asks
  // it for every record it writes.
  bool CellIsExecute(int col, int row) const {
    if (!Inside(col, row)) return false;
    const Cell& cell = At(col, row);
    return cell.length == sizeof kExecute - 1 && std::memcmp(cell.text, kExecute, sizeof kExecute - 1) == 0;
  }

 private:
  // Eight bytes a cell, for a walk fills four per record (200,000 records
  // took 40 MB with a string each, and most of a pass's time to allocate).
  // Every text the passes set fits in place; a longer one lives in long_,
  // and its slot is used again only by the same cell.
  struct Cell {
    char text[7];
    uint8_t length;  // 0 to 7 in place, or kLong: text holds the index into long_
  };
  static constexpr uint8_t kLong = 0xFF;

  std::string_view Text(const Cell& cell) const {
    if (cell.length != kLong) return std::string_view(cell.text, cell.length);
    uint32_t slot;
    std::memcpy(&slot, cell.text, sizeof slot);
    return long_[slot];
  }
  bool Inside(int col, int row) const { return col >= 0 && col < colCount_ && row >= 0 && row < rowCount_; }
  Cell& At(int col, int row) const {
    const size_t index = static_cast<size_t>(row) * static_cast<size_t>(colCount_) + static_cast<size_t>(col);
    return pages_[index / kPageCells][index % kPageCells];
  }

  // The cells row by row, colCount_ a row, in pages that stay once made: a
  // walk adds a row per record, and one array grown by doubling moved and
  // faulted its cells in again and again (a third of a fresh walk's time).
  static constexpr size_t kPageCells = 4096;
  int colCount_;
  int rowCount_ = 0;
  int fixedRows_;
  int fixedCols_;
  size_t cellsInUse_ = 0;  // rowCount_ * colCount_; the cells past it are stale
  std::vector<std::unique_ptr<Cell[]>> pages_;
  std::vector<std::string> long_;
};

}  // namespace patch
