// Bounded reads over a byte span. Every outside format (XM, PE, BMP, IPS) goes
// through ByteReader: a read past the end yields zeros and clears ok(), so a
// parser reads a whole header and tests ok() once instead of after each field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace bytes {

using ByteSpan = std::span<const uint8_t>;

class ByteReader {
 public:
  explicit ByteReader(ByteSpan data, size_t position = 0) : data_(data), position_(position) {
    if (position_ > data_.size()) Fail();
  }

  bool ok() const { return ok_; }
  size_t position() const { return position_; }
  size_t remaining() const { return ok_ ? data_.size() - position_ : 0; }
  bool AtEnd() const { return remaining() == 0; }

  void Seek(size_t position) {
    if (position > data_.size())
      Fail();
    else
      position_ = position;
  }
  void Skip(size_t count) { Take(count); }

  uint8_t U8() { return Take(1) ? data_[position_ - 1] : 0; }
  uint16_t U16le() { return static_cast<uint16_t>(Little(2)); }
  uint32_t U32le() { return static_cast<uint32_t>(Little(4)); }
  int32_t I32le() { return static_cast<int32_t>(U32le()); }
  uint16_t U16be() { return static_cast<uint16_t>(Big(2)); }
  uint32_t U24be() { return static_cast<uint32_t>(Big(3)); }

  // The next count bytes as a span (empty and not ok() when fewer are left).
  ByteSpan Span(size_t count) {
    if (!Take(count)) return {};
    return data_.subspan(position_ - count, count);
  }

 private:
  bool Take(size_t count) {
    if (!ok_ || count > data_.size() - position_) {
      Fail();
      return false;
    }
    position_ += count;
    return true;
  }
  uint64_t Little(int width) {
    if (!Take(width)) return 0;
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | data_[position_ - width + i];
    return value;
  }
  uint64_t Big(int width) {
    if (!Take(width)) return 0;
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) value = value << 8 | data_[position_ - width + i];
    return value;
  }
  void Fail() {
    ok_ = false;
    position_ = data_.size();
  }

  ByteSpan data_;
  size_t position_;
  bool ok_ = true;
};

}  // namespace bytes
