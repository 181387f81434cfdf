// The two text forms of the record list.
#pragma once

#include <cstdint>
#include <string>

namespace patch {

// Upper-case hexadecimal without prefix or leading zeros; "0" for zero. A
// negative value gets a minus sign before its magnitude (-1 gives "-1").
std::string HexText(int32_t value);

// Plain signed decimal: no leading zeros, a minus sign for negatives.
std::string DecimalText(int32_t value);

}  // namespace patch
