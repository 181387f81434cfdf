#include "patch/hex_text.h"

#include "runtime/io.h"

namespace patch {

// From the lowest digit up, into the end of the buffer. Only a run record at
// offset 0 gives a negative value (its end, -1); a minus sign keeps that
// readable instead of posing as a huge offset.
CellText HexCell(int32_t value) {
  CellText text;
  char* p = text.buffer + sizeof text.buffer;
  uint32_t bits = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    *--p = "0123456789ABCDEF"[bits & 15];
    bits >>= 4;
  } while (bits != 0);
  if (value < 0) *--p = '-';
  text.start = static_cast<uint8_t>(p - text.buffer);
  return text;
}

CellText DecimalCell(int32_t value) {
  CellText text;
  text.start = static_cast<uint8_t>(rtl::DecimalDigits(value, text.buffer + sizeof text.buffer) - text.buffer);
  return text;
}

std::string HexText(int32_t value) { return std::string(HexCell(value).View()); }

std::string DecimalText(int32_t value) { return rtl::DecimalText(value); }

}  // namespace patch
