#include "patch/hex_text.h"

namespace patch {
namespace {

std::string Digits(uint32_t bits) {
  if (bits == 0) return "0";
  int digits = 1;
  while (digits < 8 && (bits >> (4 * digits)) != 0) ++digits;
  std::string text;
  for (int k = digits - 1; k >= 0; --k) text += "0123456789ABCDEF"[(bits >> (4 * k)) & 15];
  return text;
}

}  // namespace

std::string HexText(int32_t value) {
  // Only a run record at offset 0 gives a negative value (its end, -1); a
  // minus sign keeps that readable instead of posing as a huge offset.
  if (value < 0) return "-" + Digits(0u - static_cast<uint32_t>(value));
  return Digits(static_cast<uint32_t>(value));
}

std::string DecimalText(int32_t value) { return std::to_string(value); }

}  // namespace patch
