// The runtime's file: a block cache between the passes' single-byte transfers
// and the operating system. Blocks are read whole when first touched; written
// blocks stay in the cache (dirty) until Close, a full cache or the
// destructor writes them back in ascending order, neighbours joined into one
// write. So a pass of 200,000 small records costs a few hundred system calls.
//
// A block whose first touch is a write at its start is not read at all while
// the writes go on from there: it only remembers how many bytes from its
// start were written. Its old content is read (behind those bytes) only when
// something else touches it or at write-back, and not at all when the writes
// covered everything the disk held there. So a pass that overwrites the
// target block after block reads none of it.
#include <algorithm>
#include <vector>

#include "runtime/backend.h"
#include "runtime/io.h"

namespace rtl {
namespace {

constexpr uint64_t kBlock = File::kBlockSize;
// Past this many cached bytes everything is written back and dropped; an IPS
// patch reaches at most 16 MiB + 64 KiB, so a pass never gets here.
constexpr size_t kCacheLimit = 32u * 1024 * 1024;
// Neighbouring dirty blocks are joined into writes of up to this size.
constexpr size_t kChunk = 1024 * 1024;

}  // namespace

struct File::Block {
  std::unique_ptr<char8_t[]> data{new char8_t[kBlock]};
  bool dirty = false;
  // Not loaded: only the first `written` bytes are known (they were
  // written); the rest of the old content has not been read yet.
  bool loaded = false;
  size_t written = 0;
};

struct File::Impl {
  os::Handle handle = 0;
  uint64_t diskSize = 0;  // bytes on disk when the block reads begin
  // Indexed by block number, null where nothing is cached: positions stay
  // below 16 MiB + 64 KiB in a pass, so the table has a few hundred entries.
  std::vector<std::unique_ptr<Block>> blocks;
  size_t cached = 0;        // blocks present
  Block* window = nullptr;  // the block under the File's window

  Block* Find(uint64_t index) { return index < blocks.size() ? blocks[index].get() : nullptr; }
  Block& Get(uint64_t index);

  Block& Load(uint64_t index);
  Block& ForWrite(uint64_t index, size_t offset);
  int Complete(uint64_t index, Block& block);
  int WriteBack(uint64_t logicalSize);
  int WriteRun(uint64_t first, uint64_t last, uint64_t logicalSize, std::vector<uint8_t>& chunk);
};

// Reads what the disk holds of block index behind its written bytes and
// zero-fills past the end of the file; the block is loaded afterwards.
int File::Impl::Complete(uint64_t index, Block& block) {
  const uint64_t start = index * kBlock;
  const size_t onDisk = start < diskSize ? static_cast<size_t>(std::min(kBlock, diskSize - start)) : 0;
  if (block.written < onDisk) {
    const size_t want = onDisk - block.written;
    size_t done = 0;
    if (int code = os::ReadAt(handle, start + block.written, block.data.get() + block.written, want, done))
      return code;
    if (done != want) return static_cast<int>(IoCode::EndOfFile);
  }
  const size_t known = std::max(block.written, onDisk);
  std::fill(block.data.get() + known, block.data.get() + kBlock, char8_t{0});
  block.loaded = true;
  return 0;
}

// Block index, made empty if it is not cached yet.
File::Block& File::Impl::Get(uint64_t index) {
  if (Block* block = Find(index)) return *block;
  if (index >= blocks.size()) blocks.resize(static_cast<size_t>(index) + 1);
  blocks[index] = std::make_unique<Block>();
  ++cached;
  return *blocks[index];
}

// Block index with its whole content, read from disk if need be.
File::Block& File::Impl::Load(uint64_t index) {
  Block& block = Get(index);
  if (!block.loaded)
    if (int code = Complete(index, block)) throw IoError(code);
  return block;
}

// Block index for a write at offset: a new block written from its start, or
// one whose writes this one continues, is not read.
File::Block& File::Impl::ForWrite(uint64_t index, size_t offset) {
  Block* found = Find(index);
  if (!found && offset == 0) return Get(index);
  if (found && (found->loaded || offset <= found->written)) return *found;
  return Load(index);
}

// Writes the dirty blocks first..last (consecutive indexes, loaded) with one
// call, stopping at the logical end of the file.
int File::Impl::WriteRun(uint64_t first, uint64_t last, uint64_t logicalSize,
                         std::vector<uint8_t>& chunk) {
  const uint64_t start = first * kBlock;
  const uint64_t end = std::min((last + 1) * kBlock, logicalSize);
  if (end <= start) return 0;
  const size_t length = static_cast<size_t>(end - start);
  const void* source = blocks[first]->data.get();
  if (first != last) {
    chunk.resize(length);
    for (uint64_t i = first; i <= last; ++i) {
      const size_t offset = static_cast<size_t>((i - first) * kBlock);
      std::memcpy(chunk.data() + offset, blocks[i]->data.get(), std::min<size_t>(kBlock, length - offset));
    }
    source = chunk.data();
  }
  size_t done = 0;
  if (int code = os::WriteAt(handle, start, source, length, done)) return code;
  return done == length ? 0 : static_cast<int>(IoCode::DiskFull);
}

// Writes every dirty block, in ascending order; a failure does not stop the
// blocks after it. A block whose old content cannot be read still gets its
// written bytes out. Returns the first failure's code.
int File::Impl::WriteBack(uint64_t logicalSize) {
  int first = 0;
  auto note = [&first](int code) {
    if (code && !first) first = code;
  };
  for (uint64_t index = 0; index < blocks.size(); ++index) {
    if (!blocks[index] || !blocks[index]->dirty || blocks[index]->loaded) continue;
    Block& block = *blocks[index];
    if (int code = Complete(index, block)) {
      note(code);
      const uint64_t start = index * kBlock;
      const size_t length = static_cast<size_t>(std::min<uint64_t>(block.written, logicalSize - start));
      size_t done = 0;
      const int written = os::WriteAt(handle, start, block.data.get(), length, done);
      note(written ? written : done == length ? 0 : static_cast<int>(IoCode::DiskFull));
      block.dirty = false;
    }
  }
  std::vector<uint8_t> chunk;
  auto dirty = [this](uint64_t i) { return i < blocks.size() && blocks[i] && blocks[i]->dirty; };
  for (uint64_t index = 0; index < blocks.size(); ++index) {
    if (!dirty(index)) continue;
    const uint64_t runFirst = index;
    blocks[index]->dirty = false;
    while (dirty(index + 1) && (index + 2 - runFirst) * kBlock <= kChunk) blocks[++index]->dirty = false;
    note(WriteRun(runFirst, index, logicalSize, chunk));
  }
  if (!first && logicalSize > diskSize) diskSize = logicalSize;
  return first;
}

File::File() = default;

File::~File() {
  if (!impl_) return;
  LeaveWindow(0);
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
}

void File::Close() {
  if (!impl_) return;
  LeaveWindow(0);
  std::unique_ptr<Impl> impl = std::move(impl_);
  int code = impl->WriteBack(size_);
  int closed = os::CloseFile(impl->handle);
  if (!code) code = closed;
  if (code) throw IoError(code);
}

// Hands what the window knows back to pos_, size_ and its block, then drops
// it; the position becomes position.
void File::LeaveWindow(uint64_t position) {
  if (winData_ != nullptr) {
    size_ = Size();
    Block* block = impl_->window;
    if (!block->loaded) block->written = std::max(block->written, static_cast<size_t>(cur_ - winData_));
    impl_->window = nullptr;
    cur_ = readEnd_ = writeEnd_ = winData_ = nullptr;
  }
  pos_ = position;
}

// The inline paths serve block index from now on, at pos_ (inside it or at
// its end), as the comment on the window in io.h says.
void File::SetWindow(uint64_t index, Block& block) {
  impl_->window = &block;
  winData_ = block.data.get();
  winStart_ = index * kBlock;
  cur_ = winData_ + (pos_ - winStart_);
  if (block.loaded) {
    readEnd_ = winData_ + std::min(kBlock, size_ - std::min(size_, winStart_));
    writeEnd_ = block.dirty ? readEnd_ : winData_;
  } else {
    readEnd_ = winData_;
    writeEnd_ = winData_ + kBlock;
  }
}

void File::ReadSlow(void* buffer, size_t count) {
  if (!impl_) throw IoError(103);  // the runtime's "file not open"
  LeaveWindow(Position());
  if (pos_ > size_ || count > size_ - pos_) throw IoError(static_cast<int>(IoCode::EndOfFile));
  auto* out = static_cast<uint8_t*>(buffer);
  uint64_t index = 0;
  Block* block = nullptr;
  while (count > 0) {
    index = pos_ / kBlock;
    block = &impl_->Load(index);
    const uint64_t start = index * kBlock;
    const size_t inBlock = static_cast<size_t>(std::min<uint64_t>(count, start + kBlock - pos_));
    std::memcpy(out, block->data.get() + (pos_ - start), inBlock);
    out += inBlock;
    count -= inBlock;
    pos_ += inBlock;
  }
  if (impl_->cached * kBlock > kCacheLimit)
    Flush();
  else if (block)
    SetWindow(index, *block);
}

void File::WriteSlow(const void* buffer, size_t count) {
  if (!impl_) throw IoError(103);
  LeaveWindow(Position());
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint64_t index = 0;
  Block* block = nullptr;
  while (count > 0) {
    index = pos_ / kBlock;
    const uint64_t start = index * kBlock;
    const size_t offset = static_cast<size_t>(pos_ - start);
    block = &impl_->ForWrite(index, offset);
    const size_t inBlock = static_cast<size_t>(std::min<uint64_t>(count, kBlock - offset));
    std::memcpy(block->data.get() + offset, in, inBlock);
    block->dirty = true;
    if (!block->loaded) block->written = std::max(block->written, offset + inBlock);
    in += inBlock;
    count -= inBlock;
    pos_ += inBlock;
    size_ = std::max(size_, pos_);
  }
  if (impl_->cached * kBlock > kCacheLimit)
    Flush();
  else if (block)
    SetWindow(index, *block);
}

// Writes everything back and empties the cache; a failure raises at once.
void File::Flush() {
  LeaveWindow(Position());
  int code = impl_->WriteBack(size_);
  impl_->blocks.clear();
  impl_->cached = 0;
  if (code) throw IoError(code);
}

}  // namespace rtl
