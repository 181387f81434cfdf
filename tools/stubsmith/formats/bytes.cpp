/*
 * Writes an offset as unpadded uppercase hexadecimal for messages: 255 becomes 0xFF.
 */
#include "tools/stubsmith/formats/bytes.h"

#include <cstdio>

namespace stubsmith {

std::string HexOffset(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace stubsmith
