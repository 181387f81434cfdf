// The two text forms of the record list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace patch {

// Upper-case hexadecimal without prefix or leading zeros; "0" for zero. A
// negative value gets a minus sign before its magnitude (-1 gives "-1").
std::string HexText(int32_t value);

// Plain signed decimal: no leading zeros, a minus sign for negatives.
std::string DecimalText(int32_t value);

// Either text made in place, without a string, for the record list, which
// makes a number's text whenever its cell is read. It holds where the text
// starts as an index, so that a copy stays whole.
struct CellText {
  char buffer[12];  // the text ends at the end: "-2147483648" fits
  uint8_t start;
  std::string_view View() const { return std::string_view(buffer + start, sizeof buffer - start); }
};
CellText HexCell(int32_t value);
CellText DecimalCell(int32_t value);

}  // namespace patch
