// ArenaHeap: a chain of zero-filled blocks, each with a small header that
// links it to the previous one; Destroy walks the chain once.
#include <cstdint>
#include <cstdlib>

#include "music/core/heap.h"

namespace music {

bool ArenaHeap::Create() {
  Destroy();
  last_ = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader)));
  return last_ != nullptr;
}

void* ArenaHeap::Alloc(size_t size) {
  if (last_ == nullptr || size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  if (limit_ != 0 && (size > limit_ || used_ > limit_ - size)) return nullptr;
  void* raw = std::calloc(1, sizeof(BlockHeader) + size);
  if (raw == nullptr) return nullptr;
  used_ += size;
  auto* block = static_cast<BlockHeader*>(raw);
  block->previous = last_;
  last_ = block;
  return block + 1;
}

void ArenaHeap::Destroy() {
  for (BlockHeader* block = last_; block != nullptr;) {
    BlockHeader* previous = block->previous;
    std::free(block);
    block = previous;
  }
  last_ = nullptr;
  used_ = 0;
}

}  // namespace music
