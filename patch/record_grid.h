// The record list: a data-only string grid with the behaviour of the window
// toolkit's string grid that the passes rely on. It is never shown, so it
// keeps texts and counts only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "patch/hex_text.h"

namespace patch {

// The action text of every record's row (column 3).
inline constexpr char kExecute[] = "Execute";

enum class NumberForm : uint8_t { Decimal, Hex };  // as DecimalText and HexText write them

class RecordGrid {
 public:
  // As the main window creates it: five columns, five rows, one fixed of each.
  RecordGrid();

  // n below 1 is taken as 1; fixed rows not fewer than n become n - 1; rows
  // beyond n are dropped with their texts; new rows start with empty texts.
  void SetRowCount(int n) {
    // The walk adds one row a record: a row that has its page only needs
    // its marks cleared (fixed rows stay below the old count).
    if (n > 0 && n - 1 == rowCount_ && static_cast<size_t>(n) <= rowCapacity_) {
      RowAt(rowCount_) = Row{};
      rowCount_ = n;
      return;
    }
    Resize(n);
  }
  int RowCount() const { return rowCount_; }
  int ColCount() const { return colCount_; }
  int FixedRows() const { return fixedRows_; }
  int FixedCols() const { return fixedCols_; }

  // Outside the grid: the setters do nothing, GetCell leaves text as it was.
  void SetCell(int col, int row, std::string_view text);
  // The same as SetCell with the value's text in that form; the walk sets
  // three numbers a record, so the text is made only when the cell is read.
  void SetNumber(int col, int row, int32_t value, NumberForm form) {
    if (!Inside(col, row)) return;
    if (col >= kValueCols) return SetCell(col, row, Format(value, form).View());
    Row& at = RowAt(row);
    at.value[col] = value;
    SetKind(at, col, form == NumberForm::Decimal ? kDecimal : kHex);
  }
  // SetCell(col, row, kExecute), kept as a mark.
  void SetExecute(int col, int row) {
    if (!Inside(col, row)) return;
    if (col >= kKindCols) return SetCell(col, row, kExecute);
    SetKind(RowAt(row), col, kIsExecute);
  }

  void GetCell(int col, int row, std::string& text) const {
    CellText made;
    if (Inside(col, row)) text = Text(col, row, made);
  }
  // Reads a cell and compares it with text, without copying it out; false
  // outside the grid.
  bool CellIs(int col, int row, const std::string& text) const {
    CellText made;
    return Inside(col, row) && Text(col, row, made) == text;
  }
  // CellIs(col, row, kExecute) without a library call: the apply pass asks
  // it for every record it writes.
  bool CellIsExecute(int col, int row) const {
    if (!Inside(col, row)) return false;
    const uint8_t kind = col < kKindCols ? Kind(RowAt(row), col) : kText;
    return kind == kIsExecute || (kind == kText && TextIsExecute(col, row));
  }

 private:
  // A row in 16 bytes: a walk fills one per record, and as four texts of 8
  // bytes a row the first walk over 200,000 records faulted in 8 MB, which
  // cost more than all else the list does. Columns 0 to 3 carry a kind each:
  // a number in value[col], made into text when read; the action mark; or a
  // text. Texts live apart, in cells that a row gets the first time one of
  // its texts is set.
  static constexpr int kValueCols = 3;  // columns that can hold a number
  static constexpr int kKindCols = 4;   // columns with a kind; column 4 is text only
  static constexpr uint8_t kText = 0, kDecimal = 1, kHex = 2, kIsExecute = 3;
  struct Row {
    int32_t value[kValueCols];
    uint8_t kinds;  // two bits a column, column 0 lowest; a new row's are all kText
    bool hasTexts;  // the row's cells in texts_ are its own (else all empty)
  };
  static uint8_t Kind(const Row& row, int col) { return (row.kinds >> (2 * col)) & 3; }
  static void SetKind(Row& row, int col, uint8_t kind) {
    row.kinds = static_cast<uint8_t>((row.kinds & ~(3 << (2 * col))) | (kind << (2 * col)));
  }
  static CellText Format(int32_t value, NumberForm form) {
    return form == NumberForm::Decimal ? DecimalCell(value) : HexCell(value);
  }

  // Eight bytes a text cell. Every text the passes set fits in place; a
  // longer one lives in long_, and its slot is used again only by the same
  // cell.
  struct Cell {
    char text[7];
    uint8_t length;  // 0 to 7 in place, or kLong: text holds the index into long_
  };
  static constexpr uint8_t kLong = 0xFF;

  void Resize(int n);
  std::string_view Text(int col, int row, CellText& made) const;
  bool TextIsExecute(int col, int row) const;
  std::string_view TextOf(const Cell& cell) const;
  Cell& TextCell(int col, int row) const;

  bool Inside(int col, int row) const { return col >= 0 && col < colCount_ && row >= 0 && row < rowCount_; }
  Row& RowAt(int row) const {
    const size_t index = static_cast<size_t>(row);
    return rows_[index / kPageRows][index % kPageRows];
  }

  // Rows and text cells in pages that stay once made: a walk adds a row per
  // record, and one array grown by doubling moved and faulted its contents
  // in again and again. A text page is made when a row in it first needs it.
  static constexpr size_t kPageRows = 4096;
  static constexpr size_t kPageCells = 4096;
  int colCount_;
  int rowCount_ = 0;
  size_t rowCapacity_ = 0;  // rows in rows_' pages
  int fixedRows_;
  int fixedCols_;
  std::vector<std::unique_ptr<Row[]>> rows_;
  std::vector<std::unique_ptr<Cell[]>> texts_;  // colCount_ cells a row; null until needed
  std::vector<std::string> long_;
};

}  // namespace patch
