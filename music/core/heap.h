// Where a loaded module lives: zero-filled blocks, never freed piece by piece,
// released whole. The loader asks a ModuleHeap; the program's is PlayerHeap
// (the device side, a private heap of the system), the tools' and tests' the
// portable ArenaHeap.
#pragma once

#include <cstddef>

namespace music {

// A size rounded up to 16 bytes, so that records laid out one after another
// in one block keep the alignment the heap gives the block.
constexpr size_t AlignUp(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

class ModuleHeap {
 public:
  // PlayerAlloc: zero-filled, null on failure; size 0 is valid.
  virtual void* Alloc(size_t size) = 0;

 protected:
  ~ModuleHeap() = default;
};

// A chain of zero-filled blocks from the C library.
class ArenaHeap final : public ModuleHeap {
 public:
  ArenaHeap() = default;
  ~ArenaHeap() { Destroy(); }
  ArenaHeap(const ArenaHeap&) = delete;
  ArenaHeap& operator=(const ArenaHeap&) = delete;

  bool Create();  // false when the heap cannot be made
  void* Alloc(size_t size) override;
  void Destroy();  // releases everything at once; safe when not created
  bool Exists() const { return last_ != nullptr; }

  // Optional cap on the bytes handed out (0 = none). The fuzz target uses it so
  // that a tiny file declaring huge patterns fails as out of memory quickly.
  void SetLimit(size_t bytes) { limit_ = bytes; }
  size_t Used() const { return used_; }

 private:
  struct alignas(16) BlockHeader {
    BlockHeader* previous;
  };

  // The anchor block of a created heap, so that Exists() holds before the
  // first allocation.
  BlockHeader* last_ = nullptr;
  size_t limit_ = 0;
  size_t used_ = 0;
};

}  // namespace music
