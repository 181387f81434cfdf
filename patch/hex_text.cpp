#include "patch/hex_text.h"

#include "runtime/io.h"

namespace patch {
namespace {

// From the lowest digit up, into the end of a buffer, then one string: the
// walk makes two per record.
std::string Digits(uint32_t bits) {
  char text[8];
  char* p = text + sizeof text;
  do {
    *--p = "0123456789ABCDEF"[bits & 15];
    bits >>= 4;
  } while (bits != 0);
  return std::string(p, text + sizeof text);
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
