// The suffix array of a byte string, by induced sorting (SA-IS: Nong, Zhang
// and Chan, 2009): linear time, and beside the array itself about an eighth
// of a byte per input byte plus what the first reduced string needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace stubsmith {

// The largest text SuffixArray takes: its entries are 32-bit.
inline constexpr size_t kMaxSuffixText = 0x7FFFFFF0;

// sa gets text.size() entries: the starts of the suffixes in ascending order
// (a suffix that is a prefix of another sorts first). text.size() must not
// exceed kMaxSuffixText.
void SuffixArray(std::span<const uint8_t> text, std::vector<int32_t>& sa);

}  // namespace stubsmith
