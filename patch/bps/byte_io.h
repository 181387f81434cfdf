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

// Reads of a ByteSource through one buffer of window bytes: reads near each
// other (the usual case: on through the file) cost one ReadAt per window.
class WindowedReader {
 public:
  WindowedReader(ByteSource& source, size_t window)
      : source_(source), window_(window == 0 ? 1 : window), buffer_(new uint8_t[window_]) {}
  uint64_t Size() const { return source_.Size(); }
  // at + count <= Size(), checked by the caller.
  void Read(uint64_t at, uint8_t* out, size_t count) {
    while (count > 0) {
      if (at < start_ || at >= start_ + filled_) Fill(at);
      const size_t skip = static_cast<size_t>(at - start_);
      const size_t n = count < filled_ - skip ? count : filled_ - skip;
      std::memcpy(out, buffer_.get() + skip, n);
      out += n, at += n, count -= n;
    }
  }
  uint8_t Byte(uint64_t at) {
    if (at < start_ || at >= start_ + filled_) Fill(at);
    return buffer_[static_cast<size_t>(at - start_)];
  }

 private:
  void Fill(uint64_t at) {
    const uint64_t left = source_.Size() - at;
    filled_ = left < window_ ? static_cast<size_t>(left) : window_;
    start_ = at;
    source_.ReadAt(at, buffer_.get(), filled_);
  }

  ByteSource& source_;
  size_t window_;
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t start_ = 0;
  size_t filled_ = 0;
};

}  // namespace patch::bps
