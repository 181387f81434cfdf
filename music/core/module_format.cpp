/*
 * Picks the format row by content: the first match wins, otherwise row 0.
 */
#include "music/core/module_format.h"

namespace music {

const ModuleFormat& FormatOf(bytes::ByteSpan bytes) {
  for (const ModuleFormat& format : kModuleFormats)
    if (format.Recognise(bytes)) return format;
  return kModuleFormats[0];
}

}  // namespace music
