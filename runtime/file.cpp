// The runtime's file: a block cache between the passes and the operating
// system. What makes it right, in four rules:
//  1. size_ is the size on disk. Nothing the cache holds lies at or past it,
//     so the cache never grows the file: a write that would grow it first
//     writes back everything held, then goes to disk itself (gap zeros
//     first). If that write fails, the disk holds every write before it.
//  2. A block is 64 KiB at a multiple of 64 KiB. Its dirty bits mark the
//     bytes written since the last write-back; only those go to disk, in
//     ascending order, neighbouring runs joined into one write. A failed
//     write-back stops there and drops what it could not write.
//  3. A loaded block's data is the file's content there (its dirty bytes
//     included, zero bytes past the end); an unloaded block's data means
//     something only where it is dirty. A read loads the blocks it touches.
//  4. The read window (io.h) is only ever over a loaded block, and every
//     call but an inline Seek or Read leaves it first.
#include <algorithm>
#include <bit>
#include <vector>

#include "runtime/backend.h"
#include "runtime/io.h"

namespace rtl {
namespace {

constexpr uint64_t kBlock = File::kBlockSize;
constexpr size_t kWords = kBlock / 64;
// Past this many cached bytes everything is written back and dropped; an IPS
// patch reaches at most 16 MiB + 64 KiB, so a pass never gets here.
constexpr size_t kCacheLimit = 32u * 1024 * 1024;
// Neighbouring dirty runs are joined into writes of up to this size.
constexpr size_t kChunk = 1024 * 1024;
constexpr int kNotOpen = 103;  // the runtime's "file not open"

struct Block {
  uint8_t data[kBlock];  // left uninitialised: rule 3 says which bytes count
  uint64_t dirty[kWords] = {};
  bool loaded = false;
  bool anyDirty = false;

  void Mark(size_t from, size_t to) {
    anyDirty = true;
    while (from < to) {
      const size_t bit = from % 64, n = std::min<size_t>(64 - bit, to - from);
      dirty[from / 64] |= (n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1) << bit;
      from += n;
    }
  }
  // The first byte at or after from, below end, whose dirty bit is set (or
  // clear when set is false); end when there is none.
  size_t Find(bool set, size_t from, size_t end) const {
    while (from < end) {
      uint64_t word = set ? dirty[from / 64] : ~dirty[from / 64];
      word &= ~uint64_t{0} << (from % 64);
      const size_t base = from & ~size_t{63};
      if (word) return std::min(end, base + static_cast<size_t>(std::countr_zero(word)));
      from = base + 64;
    }
    return end;
  }
  void Clean() {
    std::fill(std::begin(dirty), std::end(dirty), uint64_t{0});
    anyDirty = false;
  }
};

int Transfer(int code, size_t done, size_t want, IoCode shortfall) {
  return code ? code : done == want ? 0 : static_cast<int>(shortfall);
}

}  // namespace

struct File::Impl {
  os::Handle handle = 0;
  // Indexed by block number, null where nothing is cached.
  std::vector<std::unique_ptr<Block>> blocks;
  size_t cached = 0;
  // Joined runs on their way out, zero bytes for a gap, a scratch block on
  // the way in; made when first needed.
  std::unique_ptr<uint8_t[]> chunk;
  size_t joined = 0;  // bytes of the run in chunk

  uint8_t* Chunk() {
    if (!chunk) chunk.reset(new uint8_t[kChunk]);
    return chunk.get();
  }

  Block& Get(uint64_t index) {
    if (index >= blocks.size()) blocks.resize(static_cast<size_t>(index) + 1);
    if (!blocks[index]) {
      blocks[index].reset(new Block);  // not make_unique: that would zero the data
      ++cached;
    }
    return *blocks[index];
  }
  void Drop(uint64_t index) {
    blocks[index].reset();
    --cached;
  }
  void DropAll() {
    blocks.clear();
    cached = 0;
  }
  bool OverLimit() const { return cached * kBlock > kCacheLimit; }

  int Load(uint64_t index, Block& block, uint64_t size);
  int WriteOut(uint64_t at, const uint8_t* data, size_t length) {
    size_t done = 0;
    const int code = os::WriteAt(handle, at, data, length, done);
    return Transfer(code, done, length, IoCode::DiskFull);
  }
  int WriteBack();
  int WriteThrough(uint64_t at, const uint8_t* data, size_t count, uint64_t& size);
  int Put(uint64_t at, const uint8_t* data, size_t count, uint64_t& size);
  int Take(uint64_t at, uint8_t* out, size_t count, uint64_t size, Block*& last, uint64_t& lastIndex);
  int Trim() {  // rule 2, when the cache has grown past its limit
    if (!OverLimit()) return 0;
    const int code = WriteBack();
    DropAll();
    return code;
  }
};

// Rule 3: the disk's bytes go where the block is not dirty.
int File::Impl::Load(uint64_t index, Block& block, uint64_t size) {
  const uint64_t start = index * kBlock;
  const size_t onDisk = start < size ? static_cast<size_t>(std::min(kBlock, size - start)) : 0;
  uint8_t* into = block.anyDirty ? Chunk() : block.data;
  size_t done = 0;
  const int read = os::ReadAt(handle, start, into, onDisk, done);
  if (int code = Transfer(read, done, onDisk, IoCode::EndOfFile)) return code;
  if (block.anyDirty)
    for (size_t lo = block.Find(false, 0, onDisk); lo < onDisk;) {
      const size_t hi = block.Find(true, lo, onDisk);
      std::copy(into + lo, into + hi, block.data + lo);
      lo = block.Find(false, hi, onDisk);
    }
  std::fill(block.data + onDisk, block.data + kBlock, uint8_t{0});
  block.loaded = true;
  return 0;
}

// Rule 2. Blocks that were never loaded mean nothing once written back and
// are dropped; on a failure the whole cache is dropped, so what it holds
// again matches the disk.
int File::Impl::WriteBack() {
  uint64_t runStart = 0;
  joined = 0;
  auto flushJoined = [&] {
    const int code = joined ? WriteOut(runStart, chunk.get(), joined) : 0;
    joined = 0;
    return code;
  };
  int code = 0;
  for (uint64_t index = 0; index < blocks.size() && !code; ++index) {
    Block* block = blocks[index].get();
    if (!block || !block->anyDirty) continue;
    for (size_t lo = block->Find(true, 0, kBlock); lo < kBlock && !code;) {
      const size_t hi = block->Find(false, lo, kBlock);
      const uint64_t at = index * kBlock + lo;
      if (joined && (at != runStart + joined || joined + (hi - lo) > kChunk)) code = flushJoined();
      if (!joined) runStart = at;
      if (!joined && hi < kBlock) {  // a run that no neighbour continues
        if (!code) code = WriteOut(at, block->data + lo, hi - lo);
      } else {
        std::memcpy(Chunk() + joined, block->data + lo, hi - lo);
        joined += hi - lo;
      }
      lo = block->Find(true, hi, kBlock);
    }
    block->Clean();
    if (!block->loaded) Drop(index);
  }
  if (!code) code = flushJoined();
  if (code) DropAll();
  return code;
}

// Rule 1: a write that grows the file, with nothing held in the cache. The
// gap up to it is written as zero bytes, so that no later write into it
// needs space the disk may not have; loaded blocks take the new bytes.
int File::Impl::WriteThrough(uint64_t at, const uint8_t* data, size_t count, uint64_t& size) {
  while (size < at) {
    const size_t gap = static_cast<size_t>(std::min<uint64_t>(kChunk, at - size));
    std::memset(Chunk(), 0, gap);
    size_t done = 0;
    const int code = os::WriteAt(handle, size, chunk.get(), gap, done);
    size += done;
    if (int failed = Transfer(code, done, gap, IoCode::DiskFull)) return failed;
  }
  size_t done = 0;
  const int written = os::WriteAt(handle, at, data, count, done);
  const int code = Transfer(written, done, count, IoCode::DiskFull);
  size = std::max(size, at + done);
  for (uint64_t pos = at; pos < at + done;) {
    const uint64_t index = pos / kBlock, offset = pos % kBlock;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock - offset, at + done - pos));
    if (index < blocks.size() && blocks[index] && blocks[index]->loaded)
      std::copy(data + (pos - at), data + (pos - at) + n, blocks[index]->data + offset);
    pos += n;
  }
  return code;
}

File::File() = default;

File::~File() {
  if (!impl_) return;
  impl_->WriteBack();
  os::CloseFile(impl_->handle);
}

bool File::IsOpen() const { return impl_ != nullptr; }

void File::Open(const std::string& path, Access access) {
  if (impl_) Close();
  os::Handle handle = 0;
  if (int code = os::OpenExisting(path, access == Access::ReadWrite, handle)) throw IoError(code);
  uint64_t size = 0;
  if (int code = os::SizeOf(handle, size)) {
    os::CloseFile(handle);
    throw IoError(code);
  }
  impl_ = std::make_unique<Impl>();
  impl_->handle = handle;
  size_ = size;
  pos_ = 0;
}

void File::Close() {
  if (!impl_) return;
  LeaveWindow(Position());
  std::unique_ptr<Impl> impl = std::move(impl_);
  int code = impl->WriteBack();
  const int closed = os::CloseFile(impl->handle);
  if (!code) code = closed;
  if (code) throw IoError(code);
}

// Rule 1 holds: the cache holds nothing at or past the old size, and the
// new bytes are zeros, which is what loaded blocks already hold there.
void File::Reserve(uint64_t size) {
  if (!impl_) throw IoError(kNotOpen);
  if (size <= size_) return;
  LeaveWindow(Position());
  int code = os::Reserve(impl_->handle, size_, size);
  uint64_t now = size_;
  if (!code) code = os::SizeOf(impl_->handle, now);  // a device stays as it was
  if (code) throw IoError(code);
  size_ = std::max(size_, now);
}

void File::Flush() {
  if (!impl_) throw IoError(kNotOpen);
  LeaveWindow(Position());
  int code = impl_->WriteBack();
  if (!code) code = os::Flush(impl_->handle);
  if (code) throw IoError(code);
}

void File::LeaveWindow(uint64_t position) {
  cur_ = readEnd_ = winData_ = nullptr;
  pos_ = position;
}

// Reads count bytes at at, inside the file, loading blocks as needed; last
// is the block the read ended in.
int File::Impl::Take(uint64_t at, uint8_t* out, size_t count, uint64_t size, Block*& last, uint64_t& lastIndex) {
  while (count > 0) {
    const uint64_t index = at / kBlock;
    Block& block = Get(index);
    if (!block.loaded)
      if (int code = Load(index, block, size)) return code;
    const size_t offset = static_cast<size_t>(at % kBlock);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, kBlock - offset));
    std::memcpy(out, block.data + offset, n);
    out += n;
    count -= n;
    at += n;
    last = &block;
    lastIndex = index;
  }
  return 0;
}

// Rule 1 for a write that grows the file; otherwise into the cache.
int File::Impl::Put(uint64_t at, const uint8_t* data, size_t count, uint64_t& size) {
  if (count == 0) return 0;
  if (at + count > size) {
    const int code = WriteBack();
    return code ? code : WriteThrough(at, data, count, size);
  }
  while (count > 0) {
    const size_t offset = static_cast<size_t>(at % kBlock);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, kBlock - offset));
    Block& block = Get(at / kBlock);
    std::memcpy(block.data + offset, data, n);
    block.Mark(offset, offset + n);
    data += n;
    count -= n;
    at += n;
  }
  return Trim();
}

void File::ReadSlow(void* buffer, size_t count) {
  if (!impl_) throw IoError(kNotOpen);
  LeaveWindow(Position());
  Block* last = nullptr;
  uint64_t index = 0;
  int code = pos_ > size_ || count > size_ - pos_
                 ? static_cast<int>(IoCode::EndOfFile)
                 : impl_->Take(pos_, static_cast<uint8_t*>(buffer), count, size_, last, index);
  if (!code) {
    pos_ += count;
    if (impl_->OverLimit())
      code = impl_->Trim();
    else if (last) {
      winData_ = last->data;
      winStart_ = index * kBlock;
      cur_ = winData_ + (pos_ - winStart_);
      readEnd_ = winData_ + std::min(kBlock, size_ - winStart_);
    }
  }
  if (code) throw IoError(code);
}

void File::Write(const void* buffer, size_t count) {
  if (!impl_) throw IoError(kNotOpen);
  LeaveWindow(Position());
  const uint64_t at = pos_;
  pos_ += count;
  if (int code = impl_->Put(at, static_cast<const uint8_t*>(buffer), count, size_)) throw IoError(code);
}

}  // namespace rtl
