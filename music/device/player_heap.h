// PlayerHeap: the program's private heap for one song. Win32: HeapCreate,
// HeapAlloc with zero fill, HeapDestroy; posix (tests): an ArenaHeap.
#pragma once

#include <cstddef>

#include "music/core/heap.h"

namespace music {

class PlayerHeap final : public ModuleHeap {
 public:
  PlayerHeap() = default;
  ~PlayerHeap() { Destroy(); }
  PlayerHeap(const PlayerHeap&) = delete;
  PlayerHeap& operator=(const PlayerHeap&) = delete;

  bool Create();  // false when the heap cannot be made
  void* Alloc(size_t size) override;
  void Destroy();  // releases everything at once; safe when not created
  bool Exists() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

}  // namespace music
