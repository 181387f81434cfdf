// The resources of a loaded program image, read where they lie. The window's
// start-up and the music player's resource source both read the program's
// own RT_RCDATA resources through this one lookup.
#pragma once

#include <cstdint>

#include "common/byte_reader.h"
#include "common/shipped_copy.h"

namespace rtl {

// The RT_RCDATA resource name of the image module (0: the program itself):
// true and its bytes, or false when the image holds none of that name (a
// system without resources holds none at all).
bool ImageResource(uintptr_t module, const char* name, bytes::ByteSpan& data);

}  // namespace rtl
