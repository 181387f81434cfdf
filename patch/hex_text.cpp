#include "patch/hex_text.h"

#include "runtime/io.h"

namespace patch {
namespace {

std::string Digits(uint32_t bits) {
  int digits = 1;
  while (digits < 8 && (bits >> (4 * digits)) != 0) ++digits;
  char text[8];  // built whole, then one string: the walk makes two per record
  for (int k = 0; k < digits; ++k) text[k] = "0123456789ABCDEF"[(bits >> (4 * (digits - 1 - k))) & 15];
  return std::string(text, static_cast<size_t>(digits));
}

}  // namespace

std::string HexText(int32_t value) {
  // Only a run record at offset 0 gives a negative value (its end, -1); a
  // minus sign keeps that readable instead of posing as a huge offset.
  if (value < 0) return "-" + Digits(0u - static_cast<uint32_t>(value));
  return Digits(static_cast<uint32_t>(value));
}

std::string DecimalText(int32_t value) { return rtl::DecimalText(value); }

}  // namespace patch
