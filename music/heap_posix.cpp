// The posix PlayerHeap: a chain of zero-filled blocks, each with a small
// header that links it to the previous one; Destroy walks the chain once.
#include <cstdint>
#include <cstdlib>
#include <new>

#include "music/heap.h"

namespace music {

namespace {
struct alignas(16) BlockHeader {
  BlockHeader* previous;
};
// Anchor of an empty heap, so that Exists() holds before the first block.
struct alignas(16) Arena {
  BlockHeader* last = nullptr;
};
}  // namespace

bool PlayerHeap::Create() {
  Destroy();
  handle_ = new (std::nothrow) Arena;
  used_ = 0;
  return handle_ != nullptr;
}

void* PlayerHeap::Alloc(size_t size) {
  if (handle_ == nullptr) return nullptr;
  if (size > SIZE_MAX - sizeof(BlockHeader) || !Admit(size)) return nullptr;
  void* raw = std::calloc(1, sizeof(BlockHeader) + size);
  if (raw == nullptr) return nullptr;
  auto* arena = static_cast<Arena*>(handle_);
  auto* block = static_cast<BlockHeader*>(raw);
  block->previous = arena->last;
  arena->last = block;
  return block + 1;
}

void PlayerHeap::Destroy() {
  if (handle_ == nullptr) return;
  auto* arena = static_cast<Arena*>(handle_);
  for (BlockHeader* block = arena->last; block != nullptr;) {
    BlockHeader* previous = block->previous;
    std::free(block);
    block = previous;
  }
  delete arena;
  handle_ = nullptr;
  used_ = 0;
}

}  // namespace music
