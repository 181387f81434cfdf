/*
 * Keeps the list as compact rows with text cells beside them, and makes a number's text only when
 * it is read. Setting a text switches its column to the text kind and gives the row its cells on
 * first use; a text over 7 bytes goes to a side list and the cell holds its index. Shrinking frees
 * no page, so old contents are hidden by the row's flags until overwritten.
 */
#include "patch/record_grid.h"

#include <cstring>

namespace patch {

RecordGrid::RecordGrid() : colCount_(5), fixedRows_(1), fixedCols_(1) { SetRowCount(5); }

void RecordGrid::Resize(int n) {
  if (n < 1) n = 1;
  // This count only goes down: shrinking to 1 row leaves 0 fixed rows, and growing again does not
  // restore them.
  if (fixedRows_ >= n) fixedRows_ = n - 1;
  // The rows that stay keep their texts; new rows start empty, also where a
  // page holds what dropped rows left.
  while (rowCapacity_ < static_cast<size_t>(n)) {
    rows_.emplace_back(new Row[kPageRows]);
    rowCapacity_ += kPageRows;
  }
  for (int row = rowCount_; row < n; ++row) RowAt(row) = Row{};
  rowCount_ = n;
}

std::string_view RecordGrid::TextOf(const Cell& cell) const {
  if (cell.length != kLong) return std::string_view(cell.text, cell.length);
  uint32_t slot;
  std::memcpy(&slot, cell.text, sizeof slot);
  return long_[slot];
}

RecordGrid::Cell& RecordGrid::TextCell(int col, int row) const {
  const size_t index = static_cast<size_t>(row) * static_cast<size_t>(colCount_) + static_cast<size_t>(col);
  return texts_[index / kPageCells][index % kPageCells];
}

std::string_view RecordGrid::Text(int col, int row, CellText& made) const {
  const Row& at = RowAt(row);
  switch (col < kKindCols ? Kind(at, col) : kText) {
    // The view points into made, so it is valid only while the caller's object lives.
    case kDecimal: return (made = DecimalCell(at.value[col])).View();
    case kHex: return (made = HexCell(at.value[col])).View();
    case kIsExecute: return kExecute;
    default: return at.hasTexts ? TextOf(TextCell(col, row)) : std::string_view();
  }
}

bool RecordGrid::TextIsExecute(int col, int row) const {
  if (!RowAt(row).hasTexts) return false;
  const Cell& cell = TextCell(col, row);
  // The word fills the 7 bytes exactly, so it is never a long text, and a long cell fails on its
  // length.
  return cell.length == sizeof kExecute - 1 && std::memcmp(cell.text, kExecute, sizeof kExecute - 1) == 0;
}

void RecordGrid::SetCell(int col, int row, std::string_view text) {
  if (!Inside(col, row)) return;
  Row& at = RowAt(row);
  if (col < kKindCols) SetKind(at, col, kText);
  if (!at.hasTexts) {
    // The row's first text: its cells, which may hold what a dropped row
    // left, start empty.
    const size_t first = static_cast<size_t>(row) * static_cast<size_t>(colCount_);
    const size_t end = first + static_cast<size_t>(colCount_);
    if (texts_.size() * kPageCells < end) texts_.resize((end + kPageCells - 1) / kPageCells);
    // A row can straddle two pages: with 5 columns, row 819 owns cells 4095 to 4099.
    for (size_t page = first / kPageCells; page <= (end - 1) / kPageCells; ++page)
      if (!texts_[page]) texts_[page].reset(new Cell[kPageCells]);
    for (int c = 0; c < colCount_; ++c) TextCell(c, row).length = 0;
    at.hasTexts = true;
  }
  Cell& cell = TextCell(col, row);
  if (text.size() <= sizeof cell.text) {
    std::memcpy(cell.text, text.data(), text.size());
    cell.length = static_cast<uint8_t>(text.size());
    return;
  }
  uint32_t slot = static_cast<uint32_t>(long_.size());
  // The length still describes the old content here, which tells whether the cell already holds a
  // slot index.
  if (cell.length == kLong)
    std::memcpy(&slot, cell.text, sizeof slot);
  else
    long_.emplace_back();
  long_[slot] = text;
  std::memcpy(cell.text, &slot, sizeof slot);
  cell.length = kLong;
}

}  // namespace patch
