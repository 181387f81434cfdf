// PlayerHeap: one private heap per song, zero-filled allocations, never freed
// piece by piece, destroyed whole. Win32: HeapCreate/HeapAlloc/HeapDestroy;
// posix: an arena of its own.
#pragma once

#include <cstddef>

namespace music {

class PlayerHeap {
 public:
  PlayerHeap() = default;
  ~PlayerHeap() { Destroy(); }
  PlayerHeap(const PlayerHeap&) = delete;
  PlayerHeap& operator=(const PlayerHeap&) = delete;

  bool Create();            // false when the heap cannot be made
  void* Alloc(size_t size); // PlayerAlloc: zero-filled, null on failure; size 0 is valid
  void Destroy();           // releases everything at once; safe when not created
  bool Exists() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

}  // namespace music
