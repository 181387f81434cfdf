// Bounded reads over a byte span. Every outside format (PE, BMP, IPS) goes
// through ByteReader: a read past the end yields zeros and clears ok(), so a
// parser reads a whole header and tests ok() once instead of after each field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace stubsmith {

using Bytes = std::vector<uint8_t>;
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
    if (position > data_.size()) Fail();
    else position_ = position;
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

// Writers for the few fields the tool produces.
inline void PutU16le(Bytes& out, uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back(v >> 8 & 0xFF);
}
inline void PutU32le(Bytes& out, uint32_t v) {
  PutU16le(out, v & 0xFFFF);
  PutU16le(out, v >> 16);
}
inline void PutU16be(Bytes& out, uint32_t v) {
  out.push_back(v >> 8 & 0xFF);
  out.push_back(v & 0xFF);
}
inline void PutU24be(Bytes& out, uint32_t v) {
  out.push_back(v >> 16 & 0xFF);
  PutU16be(out, v & 0xFFFF);
}
inline void PutText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// "0x1A2B3C" for messages.
std::string HexOffset(uint64_t value);

// Every start position of needle in haystack, in order.
std::vector<size_t> FindAll(ByteSpan haystack, ByteSpan needle);

}  // namespace stubsmith
