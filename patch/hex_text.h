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

// Either text made in place, for the record walk, which sets three per
// record: the grid copies it without a string in between.
struct CellText {
  char buffer[12];  // the text ends at the end: "-2147483648" fits
  const char* from;
  std::string_view View() const { return std::string_view(from, static_cast<size_t>(buffer + sizeof buffer - from)); }
};
CellText HexCell(int32_t value);
CellText DecimalCell(int32_t value);

}  // namespace patch
