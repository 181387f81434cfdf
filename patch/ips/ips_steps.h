// IPS behind the format boundary (patch/format.h): patched in place under
// the undo journal, judged by the program's own check record (when it has
// one), its records listed by the preview's walk.
#pragma once

#include "patch/format.h"

namespace patch::ips {

extern const PatchFormat kFormat;

}  // namespace patch::ips
