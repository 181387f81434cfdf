// The resource source: the runtime's lookup of the image's resources, then
// the resource read as memory.
#include "music/device/source_platform.h"
#include "runtime/image.h"

namespace music {

void ResourceSource::Open() {
  bytes::ByteSpan found;
  const bool present = rtl::ImageResource(module_, name_, found);
  data_ = present ? found.data() : nullptr;  // none: size 0, the load fails on the empty header
  length_ = present ? static_cast<uint32_t>(found.size()) : 0;
  position_ = 0;
}

}  // namespace music
