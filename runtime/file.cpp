// The runtime's file: a block cache between the passes and the operating
// system. What makes it right, in six rules:
//  1. size_ is the size on disk. Nothing the cache holds lies at or past it,
//     so the cache never grows the file: a write that would grow it first
//     writes back everything held, then goes to disk itself (gap zeros
//     first). If that write fails, the disk holds every write before it.
//  2. A block is 64 KiB at a multiple of 64 KiB. Its dirty bits mark the
//     bytes written since the last write-back; those go to disk in ascending
//     order, in writes of at most 1 MiB. Dirty runs less than kGap apart are
//     joined: the span from the first to the last is read from disk right
//     before it is written, the dirty bytes laid over it, and the span goes
//     out in one write. A clean byte in the span so gets back what the disk
//     held a moment before, which is why that is safe: every byte nobody
//     wrote ends as it was, another writer's changes included, unless they
//     land between that read and that write. A span the disk no longer
//     holds in full (another writer cut the file) goes out run by run. A
//     failed write-back stops there and drops the whole cache.
//  3. A loaded block's data is the file's content there (its dirty bytes
//     included, zero bytes past the end); an unloaded block's data means
//     something only where it is dirty. A read loads the blocks it touches.
//  4. The read window (io.h) is only ever over a loaded block, and every
//     call but an inline Seek or Read leaves it first.
//  5. A file opened for reading only holds nothing dirty, so its cache only
//     spares reads: it keeps the two blocks used last and loads a third
//     into the memory of the older one. A walk that reads on through a
//     16 MiB payload then stays in the same 128 KiB instead of faulting in
//     16 MiB of fresh memory, in each pass again; two let a read that
//     straddles a block edge step back and forth without loading.
//  6. Fresh memory is what costs most (on a VM a 4 KiB page fault costs
//     about 2 us, so caching 16 MiB costs more than copying it), so the
//     cache holds only what it must. A large write (directWrite) goes as
//     a growing one does: everything held is written back first, then the
//     write goes to disk as it is, and loaded blocks take its bytes. Small
//     writes that only ever go up the file (as a patch's records mostly
//     do) are written back as soon as they dirty more than streamedBlocks
//     blocks, and the blocks' memory is used again for the next ones; the
//     write-back keeps rules 1 and 2, and as the writes ascend, so do the
//     write-backs. Writes that go back down are held until Close (or
//     kCacheLimit), so that a patch with its records in any order still
//     joins its runs into few writes. Every kChunk written, the device is
//     asked to start on it (os::StartFlush, a hint), so that Flush has less
//     left to wait for; what is on the device is still Flush's to promise.
// The sanitizer and fuzz builds check rules 1, 2 and 4 where they matter
// (common/invariant.h).
#include <algorithm>
#include <bit>
#include <vector>

#include "common/invariant.h"
#include "runtime/backend.h"
#include "runtime/io.h"

namespace rtl {
namespace {

constexpr uint64_t kBlock = File::kBlockSize;
constexpr size_t kWords = kBlock / 64;
// Past this many cached bytes everything is written back and dropped; an IPS
// patch reaches at most 16 MiB + 64 KiB, so a pass never gets here.
constexpr size_t kCacheLimit = 32u * 1024 * 1024;
// Dirty runs are joined into writes of up to this size.
constexpr size_t kChunk = 1024 * 1024;
// Rule 2's join: carrying a clean byte through a read and a write costs
// 0.08 to 0.2 ns natively and 0.25 ns under Wine, one more write call 0.65
// to 1.2 us and 1.6 us (bench/runtime/writeback_bench; the Wine figures from
// the same calls in a win32 build), so a gap of 3 to 15 KiB costs what a
// call does. 4 KiB keeps to the low end, rewriting little for nothing.
constexpr uint64_t kGap = 4096;
static_assert(kGap >= 64, "a span's end is found a dirty word at a time");
constexpr int kNotOpen = 103;  // the runtime's "file not open"
File::Paths taken;             // File::Taken
// Rule 6, from bench/runtime/writeback_bench over 16 MiB: records of 16
// KiB take as long cached as straight to disk even with the cache's memory
// faulted in already (32 KiB: 1.6 against 2.5 ms; 4 KiB: 9.4 against 2.7),
// and the cache's fresh memory tips it further. Streaming out every 16
// blocks (one write of kChunk) took 5.2 ms for 8-byte records 83 bytes
// apart, against 5.9 for every 4 and 7.6 for holding all until Close.
File::Tuning tuning{16 * 1024, kChunk / kBlock};

struct Block {
  uint8_t data[kBlock];  // left uninitialised: rule 3 says which bytes count
  uint64_t dirty[kWords] = {};
  bool loaded = false;
  bool anyDirty = false;

  void Mark(size_t from, size_t to) {
    anyDirty = true;
    if (to - from < 64 && from / 64 == (to - 1) / 64) {  // a patch's small record, mostly
      dirty[from / 64] |= ((uint64_t{1} << (to - from)) - 1) << (from % 64);
      return;
    }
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

// A record's bytes into a block without a library call for the 8 to 16 of
// a patch's small records: one per record cost more than the bytes.
void CopyBytes(uint8_t* to, const uint8_t* from, size_t n) {
  if (n > 16 || n < 8) {
    std::memcpy(to, from, n);
    return;
  }
  uint64_t head, tail;  // two moves of 8 that may overlap
  std::memcpy(&head, from, 8);
  std::memcpy(&tail, from + n - 8, 8);
  std::memcpy(to, &head, 8);
  std::memcpy(to + n - 8, &tail, 8);
}

int Transfer(int code, size_t done, size_t want, IoCode shortfall) {
  return code ? code : done == want ? 0 : static_cast<int>(shortfall);
}

}  // namespace

struct File::Impl {
  os::Handle handle = 0;
  // Indexed by block number, null where nothing is cached.
  std::vector<std::unique_ptr<Block>> blocks;
  size_t cached = 0;
  bool readOnly = false;
  uint64_t newer = 0, older = 0;  // the blocks used last (rule 5)
  // Rule 6: blocks dirty now, whether every write since the last
  // write-back started at or above the one before, where the last began,
  // and blocks written back that wait to be used again.
  size_t dirtyBlocks = 0;
  size_t unflushed = 0;  // bytes written to [flushFrom, flushTo) since the last os::StartFlush
  uint64_t flushFrom = 0, flushTo = 0;
  bool ascending = true;
  uint64_t lastWrite = 0;
  std::vector<std::unique_ptr<Block>> spare;
  // Joined runs on their way out, zero bytes for a gap, a scratch block on
  // the way in; made when first needed.
  std::unique_ptr<uint8_t[]> chunk;

  uint8_t* Chunk() {
    if (!chunk) chunk.reset(new uint8_t[kChunk]);
    return chunk.get();
  }

  Block& Get(uint64_t index) {
    if (index == newer && index < blocks.size() && blocks[index]) return *blocks[index];  // a walk stays in a block
    if (index >= blocks.size()) blocks.resize(static_cast<size_t>(index) + 1);
    if (!blocks[index]) {
      if (readOnly && cached >= 2 && blocks[older]) {  // rule 5
        blocks[index] = std::move(blocks[older]);
        blocks[index]->loaded = false;
      } else if (!spare.empty()) {  // rule 6: clean, unloaded, and its memory already faulted in
        blocks[index] = std::move(spare.back());
        spare.pop_back();
        ++cached;
      } else {
        blocks[index].reset(new Block);  // not make_unique: that would zero the data
        ++cached;
      }
    }
    if (index != newer) older = newer, newer = index;
    return *blocks[index];
  }
  // A clean block's memory is kept for the next write that streams on
  // (rule 6), as much as such a write-back can free.
  void Drop(uint64_t index) {
    if (spare.size() <= tuning.streamedBlocks) {
      blocks[index]->loaded = false;
      spare.push_back(std::move(blocks[index]));
    }
    blocks[index].reset();
    --cached;
  }
  void DropAll() {
    blocks.clear();
    cached = 0;
    dirtyBlocks = 0;
  }
  bool OverLimit() const { return cached * kBlock > kCacheLimit; }
  // Rule 1: no byte at or past size is held dirty.
  bool NothingHeldFrom(uint64_t size) const {
    const uint64_t end = blocks.size() * kBlock;
    return size >= end || FindDirty(true, size, end) == end;
  }
  // Rule 2 after a write-back: what is left is loaded and clean.
  bool AllClean() const {
    return std::all_of(blocks.begin(), blocks.end(), [](const auto& b) { return !b || (b->loaded && !b->anyDirty); });
  }

  int Load(uint64_t index, Block& block, uint64_t size);
  // Every write to disk goes through here; done, when asked for, tells how
  // many bytes went out, a failure included.
  int WriteOut(uint64_t at, const uint8_t* data, size_t length, size_t* wrote = nullptr) {
    size_t done = 0;
    const int code = os::WriteAt(handle, at, data, length, done);
    Wrote(at, done);
    if (wrote) *wrote = done;
    return Transfer(code, done, length, IoCode::DiskFull);
  }
  // Every kChunk written, the device is set to work on it (os::StartFlush):
  // a 16 MiB patch then finds most of its bytes on the device by the time
  // it flushes, where they took 3 to 7 ms more to get there afterwards.
  void Wrote(uint64_t at, size_t n) {
    if (n == 0) return;
    if (unflushed == 0) flushFrom = at, flushTo = at;
    flushFrom = std::min(flushFrom, at);
    flushTo = std::max(flushTo, at + n);
    if ((unflushed += n) < kChunk) return;
    os::StartFlush(handle, flushFrom, flushTo);
    unflushed = 0;
  }
  uint64_t FindDirty(bool set, uint64_t from, uint64_t limit) const;
  void Gather(uint64_t lo, uint64_t hi, uint8_t* into) const;
  uint64_t SpanEnd(uint64_t lo, uint64_t cap) const;
  const Block* DirtyWord(uint64_t& base, uint64_t lo, uint64_t& word) const;
  int WriteRuns(uint64_t lo, uint64_t hi);
  int WriteJoined(uint64_t lo, uint64_t hi);
  int WriteBack();
  int WriteThrough(uint64_t at, const uint8_t* data, size_t count, uint64_t& size);
  int Put(uint64_t at, const uint8_t* data, size_t count, uint64_t& size);
  int Take(uint64_t at, uint8_t* out, size_t count, uint64_t size, Block*& last, uint64_t& lastIndex);
  int Trim() {
    if (ascending && dirtyBlocks > tuning.streamedBlocks) {  // rule 6
      ++taken.streamed;
      return WriteBack();
    }
    if (!OverLimit()) return 0;  // rule 2, when the cache has grown past its limit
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

// The first position at or after from, below limit, whose dirty bit is set
// (clear when set is false); limit when there is none.
uint64_t File::Impl::FindDirty(bool set, uint64_t from, uint64_t limit) const {
  while (from < limit) {
    const uint64_t index = from / kBlock, base = index * kBlock;
    const size_t end = static_cast<size_t>(std::min(limit - base, kBlock));
    const Block* block = index < blocks.size() ? blocks[index].get() : nullptr;
    if (!block || !block->anyDirty) {
      if (!set) return from;
    } else if (const size_t at = block->Find(set, static_cast<size_t>(from - base), end); at < end) {
      return base + at;
    }
    from = base + end;
  }
  return limit;
}

// The block of the 64-byte word at base, with the word's dirty bits from lo
// on; null for a block with nothing dirty, and then base is moved to its
// last word, so that the caller's next word is the next block's first.
const Block* File::Impl::DirtyWord(uint64_t& base, uint64_t lo, uint64_t& word) const {
  const Block* block = blocks[base / kBlock].get();
  if (!block || !block->anyDirty) {
    base = (base / kBlock + 1) * kBlock - 64;
    return nullptr;
  }
  word = block->dirty[base % kBlock / 64];
  if (base < lo) word &= ~uint64_t{0} << (lo - base);
  return block;
}

// The dirty bytes of [lo, hi) into their places in into; the rest of it is
// left as it is. Word by word: a patch of small records has a run in most
// words, and finding each one from scratch cost more than copying it.
void File::Impl::Gather(uint64_t lo, uint64_t hi, uint8_t* into) const {
  for (uint64_t base = lo & ~uint64_t{63}, word; base < hi; base += 64) {
    const Block* block = DirtyWord(base, lo, word);
    if (!block) continue;
    if (hi - base < 64) word &= (uint64_t{1} << (hi - base)) - 1;
    const uint8_t* data = block->data + base % kBlock;
    if (word == ~uint64_t{0}) {  // then base >= lo
      std::memcpy(into + (base - lo), data, 64);
      continue;
    }
    while (word) {
      const int from = std::countr_zero(word);
      const int n = std::countr_one(word >> from);
      std::memcpy(into + (base + static_cast<uint64_t>(from) - lo), data + from, static_cast<size_t>(n));
      word &= n + from == 64 ? 0 : ~uint64_t{0} << (from + n);
    }
  }
}

// Rule 2's join from lo, which is dirty: the end of the last dirty run that
// lies less than kGap after the one before, below cap.
uint64_t File::Impl::SpanEnd(uint64_t lo, uint64_t cap) const {
  uint64_t hi = lo;
  for (uint64_t base = lo & ~uint64_t{63}, word; base < cap && base < hi + kGap; base += 64) {
    if (!DirtyWord(base, lo, word)) continue;
    const uint64_t limit = std::min(cap, hi + kGap);
    // Any bit below limit extends the span, and then the whole word is
    // within reach (kGap >= 64); only cap cuts it.
    if (limit - base < 64 && (word & ((uint64_t{1} << (limit - base)) - 1)) == 0) break;
    if (cap - base < 64) word &= (uint64_t{1} << (cap - base)) - 1;
    if (word) hi = base + 64 - static_cast<uint64_t>(std::countl_zero(word));
  }
  return hi;
}

// Each dirty run of [lo, hi) in a write of its own; one that lies in a
// single block goes out from there.
int File::Impl::WriteRuns(uint64_t lo, uint64_t hi) {
  for (uint64_t at = FindDirty(true, lo, hi); at < hi;) {
    const uint64_t end = FindDirty(false, at, hi);
    PATCHER_INVARIANT(end - at <= kChunk);  // a run that spans blocks goes through the chunk
    int code;
    if (at / kBlock == (end - 1) / kBlock) {
      code = WriteOut(at, blocks[at / kBlock]->data + at % kBlock, static_cast<size_t>(end - at));
    } else {
      Gather(at, end, Chunk());
      code = WriteOut(at, chunk.get(), static_cast<size_t>(end - at));
    }
    if (code) return code;
    at = FindDirty(true, end, hi);
  }
  return 0;
}

// Rule 2's join of the runs in [lo, hi), which starts and ends dirty.
int File::Impl::WriteJoined(uint64_t lo, uint64_t hi) {
  const size_t length = static_cast<size_t>(hi - lo);
  PATCHER_INVARIANT(length <= kChunk && FindDirty(true, lo, hi) == lo && FindDirty(true, hi - 1, hi) == hi - 1);
  size_t done = 0;
  if (os::ReadAt(handle, lo, Chunk(), length, done) != 0 || done != length) return WriteRuns(lo, hi);
  Gather(lo, hi, chunk.get());
  ++taken.joined;
  return WriteOut(lo, chunk.get(), length);
}

// Rule 2. Blocks that were never loaded mean nothing once written back and
// are dropped; on a failure the whole cache is dropped, so what it holds
// again matches the disk.
int File::Impl::WriteBack() {
  const uint64_t end = blocks.size() * kBlock;
  int code = 0;
  for (uint64_t lo = FindDirty(true, 0, end); lo < end && !code;) {
    const uint64_t hi = SpanEnd(lo, std::min(end, lo + kChunk));
    code = FindDirty(false, lo, hi) < hi ? WriteJoined(lo, hi) : WriteRuns(lo, hi);
    lo = FindDirty(true, hi, end);
  }
  for (uint64_t index = 0; index < blocks.size(); ++index) {
    Block* block = blocks[index].get();
    if (!block || !block->anyDirty) continue;
    block->Clean();
    if (!block->loaded) Drop(index);
  }
  dirtyBlocks = 0;
  ascending = true;
  if (code) DropAll();
  PATCHER_INVARIANT(AllClean());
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
    const int code = WriteOut(size, chunk.get(), gap, &done);
    size += done;
    if (code) return code;
  }
  size_t done = 0;
  const int code = WriteOut(at, data, count, &done);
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

const File::Paths& File::Taken() { return taken; }

File::Tuning File::Tune(Tuning next) {
  const Tuning before = tuning;
  tuning = next;
  return before;
}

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
  impl_->readOnly = access == Access::ReadOnly;
  size_ = size;
  pos_ = 0;
}

void File::Close() {
  if (!impl_) return;
  LeaveWindow(Position());
  std::unique_ptr<Impl> impl = std::move(impl_);
  PATCHER_INVARIANT(impl->NothingHeldFrom(size_));
  int code = impl->WriteBack();
  const int closed = os::CloseFile(impl->handle);
  if (!code) code = closed;
  if (code) throw IoError(code);
}

void File::Abandon() noexcept {
  if (!impl_) return;
  LeaveWindow(Position());
  os::CloseFile(impl_->handle);
  impl_.reset();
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
  PATCHER_INVARIANT(impl_->NothingHeldFrom(size_));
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

// Rules 1 and 6 for a write that grows the file or is large; otherwise
// into the cache.
int File::Impl::Put(uint64_t at, const uint8_t* data, size_t count, uint64_t& size) {
  if (count == 0) return 0;
  if (at + count > size || count >= tuning.directWrite) {
    PATCHER_INVARIANT(NothingHeldFrom(size));  // so the write-back cannot grow the file
    if (at + count <= size) ++taken.direct;
    const int code = WriteBack();
    return code ? code : WriteThrough(at, data, count, size);
  }
  if (at < lastWrite) ascending = false;
  lastWrite = at;
  while (count > 0) {
    const size_t offset = static_cast<size_t>(at % kBlock);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, kBlock - offset));
    Block& block = Get(at / kBlock);
    dirtyBlocks += !block.anyDirty;
    CopyBytes(block.data + offset, data, n);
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
      PATCHER_INVARIANT(last->loaded);  // rule 4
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
