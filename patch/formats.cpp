// The formats the program reads: one row each, in the order the locator
// tries their markers.
#include "patch/bps/bps_steps.h"
#include "patch/format.h"
#include "patch/ips/ips_steps.h"

namespace patch {

const PatchFormat* const kFormats[] = {&ips::kFormat, &bps::kFormat};
static_assert(sizeof kFormats / sizeof kFormats[0] == kFormatCount);

}  // namespace patch
