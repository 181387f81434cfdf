// The posix PlayerHeap, for the tests of the player: the portable arena.
#include <new>

#include "music/device/player_heap.h"

namespace music {

bool PlayerHeap::Create() {
  Destroy();
  auto* arena = new (std::nothrow) ArenaHeap;
  if (arena == nullptr || !arena->Create()) {
    delete arena;
    return false;
  }
  handle_ = arena;
  return true;
}

void* PlayerHeap::Alloc(size_t size) {
  return handle_ == nullptr ? nullptr : static_cast<ArenaHeap*>(handle_)->Alloc(size);
}

void PlayerHeap::Destroy() {
  delete static_cast<ArenaHeap*>(handle_);
  handle_ = nullptr;
}

}  // namespace music
