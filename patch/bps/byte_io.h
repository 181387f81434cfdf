// The byte ends of the BPS decoder: random-access sources (a file or a span)
// read through a window, and the sink the target is streamed into. None of
// them holds a whole file; the span versions serve the tests and the fuzz
// target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace patch::bps {

// Bytes that can be read at any position. ReadAt is only called with
// at + count <= Size(); a failing device raises (rtl::IoError for files).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  virtual void ReadAt(uint64_t at, uint8_t* out, size_t count) = 0;
};

class SpanSource final : public ByteSource {
 public:
  explicit SpanSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  void ReadAt(uint64_t at, uint8_t* out, size_t count) override {
    if (count != 0) std::memcpy(out, bytes_.data() + at, count);
  }

 private:
  std::span<const uint8_t> bytes_;
};

// Where the target goes, in order. ReadBack serves the copies from early in
// the target that the decoder no longer holds: at + count <= what was appended.
class TargetSink {
 public:
  virtual ~TargetSink() = default;
  virtual void Append(const uint8_t* data, size_t count) = 0;
  virtual void ReadBack(uint64_t at, uint8_t* out, size_t count) = 0;
};

class VectorSink final : public TargetSink {
 public:
  void Append(const uint8_t* data, size_t count) override { bytes.insert(bytes.end(), data, data + count); }
  void ReadBack(uint64_t at, uint8_t* out, size_t count) override {
    if (count != 0) std::memcpy(out, bytes.data() + at, count);
  }
  std::vector<uint8_t> bytes;
};

// Reads of a ByteSource through a cache of blocks, each block in the slot its
// number gives (modulo the slots): reads near each other (a walk on through
// the file) cost one ReadAt per block, and a file no larger than the cache
// is read once whatever order its copies come in.
class WindowedReader {
 public:
  // window: the bytes held in all (at most the source's size), in blocks of
  // block bytes.
  WindowedReader(ByteSource& source, size_t window, size_t block) : source_(source) {
    block_ = block == 0 ? 1 : block < window ? block : (window == 0 ? 1 : window);
    const uint64_t wanted = window < source.Size() ? window : source.Size();
    slots_ = static_cast<size_t>(wanted / block_) + (wanted % block_ != 0 ? 1 : 0);
    if (slots_ == 0) slots_ = 1;
    data_.reset(new uint8_t[slots_ * block_]);
    held_.assign(slots_, kEmpty);
  }
  uint64_t Size() const { return source_.Size(); }
  // at + count <= Size(), checked by the caller.
  void Read(uint64_t at, uint8_t* out, size_t count) {
    while (count > 0) {
      const uint8_t* b = Block(at / block_);
      const size_t skip = static_cast<size_t>(at % block_);
      const size_t n = count < block_ - skip ? count : block_ - skip;
      std::memcpy(out, b + skip, n);
      out += n, at += n, count -= n;
    }
  }
  uint8_t Byte(uint64_t at) { return Block(at / block_)[at % block_]; }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  const uint8_t* Block(uint64_t index) {
    const size_t slot = static_cast<size_t>(index % slots_);
    uint8_t* b = data_.get() + slot * block_;
    if (held_[slot] != index) {
      const uint64_t from = index * block_, left = source_.Size() - from;
      source_.ReadAt(from, b, left < block_ ? static_cast<size_t>(left) : block_);
      held_[slot] = index;
    }
    return b;
  }

  ByteSource& source_;
  size_t block_ = 1, slots_ = 1;
  std::unique_ptr<uint8_t[]> data_;
  std::vector<uint64_t> held_;  // the block number in each slot
};

}  // namespace patch::bps
