// The memory source: exact bounds, and the position quirk of the player's
// reader (a short read still advances by the full count).
#include <cstring>

#include "music/core/source.h"

namespace music {

void MemorySource::Read(void* destination, int32_t count, uint32_t room) {
  const int64_t available = static_cast<int64_t>(length_) - position_;
  const int64_t copied = count < available ? count : available;
  if (copied <= 0) return;
  std::memcpy(destination, data_ + position_, static_cast<size_t>(copied < room ? copied : room));
  // The full count, even when fewer bytes were there: later reads then deliver
  // nothing, and the caller sees the zeros it prefilled.
  position_ += static_cast<uint32_t>(count);
}

void MemorySource::Seek(int32_t offset, SeekOrigin origin) {
  const int64_t base = origin == SeekOrigin::Start ? 0 : static_cast<int64_t>(position_);
  const int64_t target = base + offset;
  if (target < 0 || target > static_cast<int64_t>(length_)) return;
  position_ = static_cast<uint32_t>(target);
}

}  // namespace music
