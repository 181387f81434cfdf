// The BPS payload marker of a shipped copy: four zero bytes, then the header
// "BPS1". For the tools and tests only: the program's image must never hold
// these bytes, so they are put together when asked for, never stored whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace patch::bps {

inline constexpr size_t kMarkerSize = 8;

std::array<uint8_t, kMarkerSize> MarkerBytes();

}  // namespace patch::bps
