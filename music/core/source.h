// SourceReader: the four routines through which the loader reads a module.
// Bytes the source does not deliver leave the destination unchanged.
#pragma once

#include <cstdint>

namespace music {

enum class SeekOrigin { Start, Current };

struct SourceReader {
  virtual ~SourceReader() = default;
  virtual void Open() = 0;
  virtual void Read(void* destination, int32_t count) = 0;
  virtual void Seek(int32_t offset, SeekOrigin origin) = 0;
  virtual void Close() = 0;
};

// The memory source: reads never pass length; a seek beyond it is ignored.
class MemorySource : public SourceReader {
 public:
  MemorySource(const void* data, uint32_t length) : data_(static_cast<const uint8_t*>(data)), length_(length) {}
  void Open() override {}
  void Read(void* destination, int32_t count) override;
  void Seek(int32_t offset, SeekOrigin origin) override;
  void Close() override {}
  uint32_t Position() const { return position_; }

 protected:
  const uint8_t* data_;
  uint32_t length_;
  uint32_t position_ = 0;
};

}  // namespace music
