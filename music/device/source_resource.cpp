// The resource source: the runtime's lookup of the image's resources; the
// resource is read where it lies.
#include "music/device/source_platform.h"
#include "runtime/image.h"

namespace music {

bytes::ByteSpan ResourceBytes(const char* name, uintptr_t module) {
  bytes::ByteSpan found;
  // None: size 0, the load fails on the empty header.
  return rtl::ImageResource(module, name, found) ? found : bytes::ByteSpan();
}

}  // namespace music
