// What a verified shipped copy knows about the file it was made for: the size
// and CRC-32 of the original and of the patched result, carried in a resource
// of the program's own image (not in the IPS payload, which stays a plain IPS
// file for every other tool). The plain program holds the resource zero-filled,
// which reads as "no check": such a copy behaves as one without the resource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/shipped_copy.h"
#include "runtime/fs.h"

namespace patch {

// RCDATA resource of patcher.exe; the generator fills it in place. The name
// must not contain "PATCH": the program holds it as an ASCII string, and the
// payload marker must not appear in the image.
inline constexpr const char* kCheckResourceName = shipped::kCheckResourceName;
inline constexpr uint32_t kCheckResourceType = shipped::kRcData;

// On-disk layout of the resource, every field 32-bit little-endian.
struct CheckRecordLayout {
  uint8_t magic[4];         // "CHK1" when filled; zero bytes in the plain program
  uint8_t originalSize[4];  // size of the file the patch was made for
  uint8_t originalCrc[4];   // its CRC-32
  uint8_t resultSize[4];    // size of the patched result
  uint8_t resultCrc[4];     // its CRC-32
};
inline constexpr size_t kCheckRecordSize = 20;
static_assert(sizeof(CheckRecordLayout) == kCheckRecordSize);
inline constexpr uint8_t kCheckMagic[4] = {'C', 'H', 'K', '1'};

struct FileStamp {
  uint64_t size = 0;
  uint32_t crc = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct CheckRecord {
  FileStamp original;
  FileStamp result;
};

// The record in size bytes of resource data; nullopt when it is not filled
// in (or has another size or magic), which means: no check.
std::optional<CheckRecord> DecodeCheckRecord(const uint8_t* data, size_t size);
// The resource's bytes for a record whose sizes fit 32 bits.
void EncodeCheckRecord(const CheckRecord& record, uint8_t out[kCheckRecordSize]);

// CRC-32 as zip and PNG compute it (reflected polynomial 0xEDB88320), eight
// bytes a step through eight tables (the CRC of a large file was most of a
// BPS apply's time byte by byte). The tables are built when the object is
// made, not stored in the image: a few thousand steps, nothing beside
// reading a file.
class Crc32 {
 public:
  Crc32();
  void Update(const uint8_t* data, size_t size);
  uint32_t Value() const { return ~state_; }

 private:
  uint32_t table_[8][256];
  uint32_t state_ = 0xFFFFFFFFu;
};

// Size and CRC-32 of a file, in one pass through the runtime's file layer:
// a file that cannot be opened or read raises rtl::IoError, as everywhere
// in the passes. With a record, the content is read only when the size is
// the original's or the result's (otherwise the CRC is left 0): a file of
// another size is neither, and a large one would take long to read.
// Progress, when given, hears of every MiB read. skip: the bytes before the
// ones stamped (a copier header), left out of the size and the CRC.
FileStamp StampOfFile(const std::string& path, const CheckRecord* against = nullptr, rtl::Progress* progress = nullptr,
                      uint64_t skip = 0);

}  // namespace patch
