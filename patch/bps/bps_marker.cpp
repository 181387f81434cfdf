/*
 * Builds the eight marker bytes on each call: m{} supplies the zeros, the loop the letters.
 */
#include "patch/bps/bps_marker.h"

namespace patch::bps {

std::array<uint8_t, kMarkerSize> MarkerBytes() {
  std::array<uint8_t, kMarkerSize> m{};
  const char letters[4] = {'B', 'P', 'S', '1'};
  for (size_t i = 0; i < 4; ++i) m[4 + i] = static_cast<uint8_t>(letters[i]);
  return m;
}

}  // namespace patch::bps
