// MemorySource: the cursor with which the loader walks a module's bytes.
// Bytes it does not deliver leave the destination unchanged.
#pragma once

#include <cstdint>

namespace music {

enum class SeekOrigin { Start, Current };

// Reads never pass the length; a seek beyond it is ignored.
class MemorySource {
 public:
  MemorySource(const void* data, uint32_t length) : data_(static_cast<const uint8_t*>(data)), length_(length) {}
  // Keeps only the first `room` of the bytes it reads (a part of a record);
  // the source moves on just the same.
  void Read(void* destination, int32_t count, uint32_t room = 0xFFFFFFFFu);
  void Seek(int32_t offset, SeekOrigin origin);
  uint32_t Position() const { return position_; }
  // The bytes a read from here can still deliver.
  uint32_t Remaining() const { return position_ < length_ ? length_ - position_ : 0; }

 private:
  const uint8_t* data_;
  uint32_t length_;
  uint32_t position_ = 0;
};

}  // namespace music
