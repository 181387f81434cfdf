// The BPS payload marker of a shipped copy: four zero bytes, then the header
// "BPS1". The bytes are for the tools and tests only: the program's image
// must never hold them, so they are put together when asked for, never
// stored whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace patch::bps {

inline constexpr size_t kMarkerSize = 8;

// The text the locator compares with each window: the marker's 8 bytes as
// decimal texts.
inline constexpr const char* kMarkerText = "000066808349";

std::array<uint8_t, kMarkerSize> MarkerBytes();

}  // namespace patch::bps
