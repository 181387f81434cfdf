/*
 * Converts check records to and from their 20 bytes, and computes the size and CRC-32 to compare
 * with them. StampOfFile feeds a file through one Crc32 in order; the state carries over between
 * Update calls, so where the blocks are cut does not change the value. A size that matches neither
 * side of the record returns before any content is read.
 */
#include "patch/file_check.h"

#include "runtime/io.h"

namespace patch {
namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Keeps only the low 32 bits: a size of 0x100000001 would be stored as 1, so callers must keep
// sizes within range.
void PutLe32(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::optional<CheckRecord> DecodeCheckRecord(const uint8_t* data, size_t size) {
  if (data == nullptr || size != kCheckRecordSize) return std::nullopt;
  for (int i = 0; i < 4; ++i)
    if (data[i] != kCheckMagic[i]) return std::nullopt;
  CheckRecord r;
  r.original = {Le32(data + 4), Le32(data + 8)};
  r.result = {Le32(data + 12), Le32(data + 16)};
  return r;
}

void EncodeCheckRecord(const CheckRecord& record, uint8_t out[kCheckRecordSize]) {
  for (int i = 0; i < 4; ++i) out[i] = kCheckMagic[i];
  PutLe32(out + 4, record.original.size);
  PutLe32(out + 8, record.original.crc);
  PutLe32(out + 12, record.result.size);
  PutLe32(out + 16, record.result.crc);
}

Crc32::Crc32() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // 0u - (c & 1) is all ones when the low bit is set, otherwise zero, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    table_[0][n] = c;
  }
  // table_[t][n]: the CRC state of byte n followed by t zero bytes.
  for (int t = 1; t < 8; ++t)
    for (uint32_t n = 0; n < 256; ++n) table_[t][n] = (table_[t - 1][n] >> 8) ^ table_[0][table_[t - 1][n] & 0xFF];
}

void Crc32::Update(const uint8_t* data, size_t size) {
  uint32_t c = state_;
  const auto le32 = [](const uint8_t* p) {
    return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  };
  for (; size >= 8; data += 8, size -= 8) {
    // The old state affects only the first four bytes. Byte 0 has seven bytes after it in this
    // step, hence table_[7]; the last byte has none, hence table_[0].
    const uint32_t low = c ^ le32(data), high = le32(data + 4);
    c = table_[7][low & 0xFF] ^ table_[6][(low >> 8) & 0xFF] ^ table_[5][(low >> 16) & 0xFF] ^ table_[4][low >> 24] ^
        table_[3][high & 0xFF] ^ table_[2][(high >> 8) & 0xFF] ^ table_[1][(high >> 16) & 0xFF] ^ table_[0][high >> 24];
  }
  for (; size > 0; --size) c = table_[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
  state_ = c;
}

FileStamp StampOfFile(const std::string& path, const CheckRecord* against, rtl::Progress* progress, uint64_t skip) {
  rtl::File file;
  file.Open(path, rtl::File::Access::ReadOnly);
  // Without this clamp, a skip past the end would make the unsigned size below wrap.
  if (skip > file.Size()) skip = file.Size();
  file.Seek(skip);
  FileStamp stamp{file.Size() - skip, 0};
  if (against && stamp.size != against->original.size && stamp.size != against->result.size) {
    file.Close();
    return stamp;
  }
  // Whole blocks of the file layer: each read is one copy out of its cache.
  // The buffer is static so that it costs patcher.exe no bytes and the pass
  // no allocation; the passes run on one thread only.
  constexpr size_t kChunk = rtl::File::kBlockSize;
  static uint8_t buffer[kChunk];
  constexpr uint64_t kReportEvery = 16 * kChunk;
  Crc32 crc;
  for (uint64_t left = stamp.size; left > 0;) {
    const size_t n = left < kChunk ? static_cast<size_t>(left) : kChunk;
    file.Read(buffer, n);
    crc.Update(buffer, n);
    left -= n;
    const uint64_t done = stamp.size - left;
    // The left == 0 case reports a last partial stretch; an empty file reports nothing and gets
    // CRC 0.
    if (progress && (done % kReportEvery == 0 || left == 0)) progress->Advance(done, stamp.size);
  }
  file.Close();
  stamp.crc = crc.Value();
  return stamp;
}

}  // namespace patch
