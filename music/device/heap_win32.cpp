// The win32 PlayerHeap: a private growable heap, destroyed whole.
#include <windows.h>

#include "music/device/player_heap.h"

namespace music {

bool PlayerHeap::Create() {
  Destroy();
  handle_ = HeapCreate(0, 0, 0);
  return handle_ != nullptr;
}

void* PlayerHeap::Alloc(size_t size) {
  if (handle_ == nullptr) return nullptr;
  return HeapAlloc(static_cast<HANDLE>(handle_), HEAP_ZERO_MEMORY | HEAP_NO_SERIALIZE, size);
}

void PlayerHeap::Destroy() {
  if (handle_ == nullptr) return;
  HeapDestroy(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

}  // namespace music
