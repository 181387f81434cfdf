#include "runtime/image.h"

namespace rtl {

bool ImageResource(uintptr_t, const char*, bytes::ByteSpan&) { return false; }

}  // namespace rtl
