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

  // Optional cap on the bytes handed out (0 = none). The fuzz target uses it so
  // that a tiny file declaring huge patterns fails as out of memory quickly.
  void SetLimit(size_t bytes) { limit_ = bytes; }
  size_t Used() const { return used_; }

 private:
  bool Admit(size_t size);  // counts size against the cap; false when over it

  void* handle_ = nullptr;
  size_t limit_ = 0;
  size_t used_ = 0;
};

inline bool PlayerHeap::Admit(size_t size) {
  if (limit_ != 0 && (size > limit_ || used_ > limit_ - size)) return false;
  used_ += size;
  return true;
}

}  // namespace music
