// The runtime's file: a block cache between the passes' single-byte transfers
// and the operating system. Blocks are read whole when first touched; written
// blocks stay in the cache (dirty) until Close, a full cache or the
// destructor writes them back in ascending order, neighbours joined into one
// write. So a pass of 200,000 small records costs a few hundred system calls.
#include <algorithm>
#include <map>
#include <vector>

#include "runtime/backend.h"
#include "runtime/io.h"

namespace rtl {
namespace {

constexpr uint64_t kBlock = 64 * 1024;
// Past this many cached bytes everything is written back and dropped; an IPS
// patch reaches at most 16 MiB + 64 KiB, so a pass never gets here.
constexpr size_t kCacheLimit = 32u * 1024 * 1024;
// Neighbouring dirty blocks are joined into writes of up to this size.
constexpr size_t kChunk = 1024 * 1024;

struct Block {
  std::unique_ptr<uint8_t[]> data;
  bool dirty = false;
};

}  // namespace

struct File::Impl {
  os::Handle handle = 0;
  uint64_t diskSize = 0;  // bytes on disk when the block reads begin
  std::map<uint64_t, Block> blocks;  // by block index

  Block& Load(uint64_t index);
  int WriteBack(uint64_t logicalSize);
  int WriteRun(uint64_t first, uint64_t last, uint64_t logicalSize, std::vector<uint8_t>& chunk);
};

// Reads block index from disk, zero-filled past the end of the file.
Block& File::Impl::Load(uint64_t index) {
  auto found = blocks.find(index);
  if (found != blocks.end()) return found->second;
  Block block;
  block.data.reset(new uint8_t[kBlock]());
  const uint64_t start = index * kBlock;
  if (start < diskSize) {
    const size_t want = static_cast<size_t>(std::min(kBlock, diskSize - start));
    size_t done = 0;
    if (int code = os::ReadAt(handle, start, block.data.get(), want, done)) throw IoError(code);
    if (done != want) throw IoError(static_cast<int>(IoCode::EndOfFile));
  }
  return blocks.emplace(index, std::move(block)).first->second;
}

// Writes the dirty blocks first..last (consecutive indexes) with one call,
// stopping at the logical end of the file.
int File::Impl::WriteRun(uint64_t first, uint64_t last, uint64_t logicalSize,
                         std::vector<uint8_t>& chunk) {
  const uint64_t start = first * kBlock;
  const uint64_t end = std::min((last + 1) * kBlock, logicalSize);
  if (end <= start) return 0;
  const size_t length = static_cast<size_t>(end - start);
  const uint8_t* source = blocks[first].data.get();
  if (first != last) {
    chunk.resize(length);
    for (uint64_t i = first; i <= last; ++i) {
      const size_t offset = static_cast<size_t>((i - first) * kBlock);
      std::memcpy(chunk.data() + offset, blocks[i].data.get(), std::min<size_t>(kBlock, length - offset));
    }
    source = chunk.data();
  }
  size_t done = 0;
  if (int code = os::WriteAt(handle, start, source, length, done)) return code;
  return done == length ? 0 : static_cast<int>(IoCode::DiskFull);
}

// Writes every dirty block, in ascending order; a failing run does not stop
// the ones after it. Returns the first failure's code.
int File::Impl::WriteBack(uint64_t logicalSize) {
  int first = 0;
  std::vector<uint8_t> chunk;
  auto it = blocks.begin();
  while (it != blocks.end()) {
    if (!it->second.dirty) {
      ++it;
      continue;
    }
    const uint64_t runFirst = it->first;
    uint64_t runLast = runFirst;
    it->second.dirty = false;
    for (++it; it != blocks.end() && it->second.dirty && it->first == runLast + 1 &&
               (runLast + 2 - runFirst) * kBlock <= kChunk;
         ++it) {
      it->second.dirty = false;
      runLast = it->first;
    }
    int code = WriteRun(runFirst, runLast, logicalSize, chunk);
    if (code && !first) first = code;
  }
  if (!first && logicalSize > diskSize) diskSize = logicalSize;
  return first;
}

File::File() = default;

File::~File() {
  if (!impl_) return;
  impl_->WriteBack(size_);
  os::CloseFile(impl_->handle);
}

bool File::IsOpen() const { return impl_ != nullptr; }

void File::Open(const std::string& path) {
  if (impl_) Close();
  os::Handle handle = 0;
  if (int code = os::OpenExisting(path, true, handle)) throw IoError(code);
  uint64_t size = 0;
  if (int code = os::SizeOf(handle, size)) {
    os::CloseFile(handle);
    throw IoError(code);
  }
  impl_ = std::make_unique<Impl>();
  impl_->handle = handle;
  impl_->diskSize = size;
  size_ = size;
  pos_ = 0;
  ForgetWindow();
}

void File::Close() {
  if (!impl_) return;
  std::unique_ptr<Impl> impl = std::move(impl_);
  ForgetWindow();
  int code = impl->WriteBack(size_);
  int closed = os::CloseFile(impl->handle);
  if (!code) code = closed;
  if (code) throw IoError(code);
}

void File::ForgetWindow() {
  winData_ = nullptr;
  winStart_ = UINT64_MAX;
  winReadEnd_ = 0;
  winWriteEnd_ = 0;
}

void File::ReadSlow(void* buffer, size_t count) {
  if (!impl_) throw IoError(103);  // the runtime's "file not open"
  if (pos_ > size_ || count > size_ - pos_) throw IoError(static_cast<int>(IoCode::EndOfFile));
  auto* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const uint64_t index = pos_ / kBlock;
    Block& block = impl_->Load(index);
    const uint64_t start = index * kBlock;
    const size_t inBlock = static_cast<size_t>(std::min<uint64_t>(count, start + kBlock - pos_));
    std::memcpy(out, block.data.get() + (pos_ - start), inBlock);
    out += inBlock;
    count -= inBlock;
    pos_ += inBlock;
    winData_ = block.data.get();
    winStart_ = start;
    winReadEnd_ = std::min(start + kBlock, size_);
    winWriteEnd_ = block.dirty ? start + kBlock : start;
  }
  if (impl_->blocks.size() * kBlock > kCacheLimit) Flush();
}

void File::WriteSlow(const void* buffer, size_t count) {
  if (!impl_) throw IoError(103);
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const uint64_t index = pos_ / kBlock;
    Block& block = impl_->Load(index);
    block.dirty = true;
    const uint64_t start = index * kBlock;
    const size_t inBlock = static_cast<size_t>(std::min<uint64_t>(count, start + kBlock - pos_));
    std::memcpy(block.data.get() + (pos_ - start), in, inBlock);
    in += inBlock;
    count -= inBlock;
    pos_ += inBlock;
    size_ = std::max(size_, pos_);
    winData_ = block.data.get();
    winStart_ = start;
    winReadEnd_ = std::min(start + kBlock, size_);
    winWriteEnd_ = start + kBlock;
  }
  if (impl_->blocks.size() * kBlock > kCacheLimit) Flush();
}

// Writes everything back and empties the cache; a failure raises at once.
void File::Flush() {
  ForgetWindow();
  int code = impl_->WriteBack(size_);
  impl_->blocks.clear();
  if (code) throw IoError(code);
}

}  // namespace rtl
