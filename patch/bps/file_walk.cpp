#include "patch/bps/file_walk.h"

#include <memory>

#include "patch/file_check.h"

namespace patch::bps {
namespace {

constexpr uint64_t kLargest = 0xFFFFFFFFu;
constexpr uint32_t kBuffer = 1 << 20;

// The patch read on from its header, with the CRC of everything read.
struct PatchIn {
  rtl::File& file;
  Crc32 crc;
  // The bytes read a few at a time live here, not on the stack.
  uint8_t head[kFooterSize];
  uint8_t x;
  void Take(uint8_t* out, uint32_t count) {
    file.Read(out, count);
    crc.Update(out, count);
  }
  // A number of the format; false beyond 40 bits, which no action of a
  // file below 4 GiB needs (a length's number has two bits more, a move one).
  bool Number(uint64_t& value) {
    uint64_t data = 0, shift = 1;
    for (;;) {
      Take(&x, 1);
      data += (x & 0x7F) * shift;
      if (x & 0x80) break;
      shift <<= 7;
      data += shift;
      if (data >> 40) return false;
    }
    value = data;
    return !(data >> 40);
  }
};

// The result: the last bytes in a buffer, the rest already in the file
// (read back from it for copies from further back).
struct ResultOut {
  ResultOut(rtl::File* file, uint32_t at, rtl::Progress* progress, uint32_t total)
      : file(file), at(at), progress(progress), total(total) {}
  rtl::File* file;
  uint32_t at;  // where the result starts in the file
  rtl::Progress* progress;
  uint32_t total;
  std::unique_ptr<uint8_t[]> held{new uint8_t[kBuffer]};
  uint32_t base = 0, used = 0;  // held: the result's bytes [base, base + used)
  Crc32 crc;

  // Room for up to count more bytes: how many fit now.
  uint32_t Room(uint32_t count) {
    if (used == kBuffer) Spill();
    return count < kBuffer - used ? count : kBuffer - used;
  }
  void Spill() {
    crc.Update(held.get(), used);
    if (file) {
      file->Seek(at + base);
      file->Write(held.get(), used);
    }
    base += used;
    used = 0;
    if (progress) progress->Advance(base, total);
  }
  uint8_t At(uint32_t position) {
    if (position >= base) return held[position - base];
    file->Seek(at + position);
    file->Read(&back, 1);
    return back;
  }
  uint8_t back = 0;
};

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

Fault WalkFile(rtl::File& patch, uint32_t at, FileLayout& layout, rtl::File* source, uint32_t sourceAt,
               rtl::File* target, uint32_t targetAt, rtl::Progress* progress) {
  PatchIn in{patch, {}, {}, 0};
  uint8_t* head = in.head;
  patch.Seek(at);
  in.Take(head, kMagicSize);
  for (size_t i = 0; i < kMagicSize; ++i)
    if (head[i] != kMagic[i]) return Fault::NoHeader;
  uint64_t sourceSize, targetSize, metadataSize;
  for (uint64_t* size : {&sourceSize, &targetSize, &metadataSize})
    if (!in.Number(*size) || *size > kLargest) return Fault::NumberTooLarge;
  layout.sourceSize = static_cast<uint32_t>(sourceSize);
  layout.targetSize = static_cast<uint32_t>(targetSize);
  const bool writing = target != nullptr;
  ResultOut out(target, targetAt, progress, layout.targetSize);
  // The metadata goes through the buffer for its CRC, and is not looked at.
  for (uint64_t left = metadataSize; left > 0;) {
    const uint32_t n = left < kBuffer ? static_cast<uint32_t>(left) : kBuffer;
    in.Take(out.held.get(), n);
    left -= n;
  }
  // Below 4 GiB: every position and length fits 32 bits once checked.
  uint32_t written = 0, sourceRel = 0, targetRel = 0;
  while (written < layout.targetSize) {
    uint64_t number, move = 0;
    if (!in.Number(number)) return Fault::NumberTooLarge;
    const unsigned kind = number & 3;
    if ((number >> 2) >= layout.targetSize - written) return Fault::PastTarget;
    uint32_t length = static_cast<uint32_t>(number >> 2) + 1;
    if (kind >= 2 && !in.Number(move)) return Fault::NumberTooLarge;
    uint32_t from = written;  // SourceRead: where the result is
    if (kind == 0 && length > layout.sourceSize - from) return Fault::SourceReadOutside;
    if (kind == 0 && from >= layout.sourceSize) return Fault::SourceReadOutside;
    if (kind >= 2) {
      // A move by a signed number (sign in the low bit) that must stay
      // inside the source, or inside what is written: only that can be
      // copied, and the copy may then run on into the bytes it writes.
      uint32_t& rel = kind == 2 ? sourceRel : targetRel;
      const uint64_t limit = kind == 2 ? layout.sourceSize : written;
      const uint64_t at = move & 1 ? rel - (move >> 1) : rel + (move >> 1);
      if (at >= limit || (move & 1 && (move >> 1) > rel) || (kind == 2 && length > limit - at))
        return kind == 2 ? Fault::SourceCopyOutside : Fault::TargetCopyOutside;
      from = static_cast<uint32_t>(at);
      rel = from + length;
    }
    written += length;
    // Without a target only the patch's own bytes are read.
    if (!writing && kind != 1) continue;
    while (length > 0) {
      const uint32_t n = out.Room(length);
      uint8_t* to = out.held.get() + out.used;
      if (kind == 1) {
        in.Take(to, n);
      } else if (kind == 3) {
        for (uint32_t k = 0; k < n; ++k) to[k] = out.At(from + k);
      } else {
        source->Seek(sourceAt + from);
        source->Read(to, n);
      }
      if (writing) out.used += n;
      from += n, length -= n;
    }
  }
  in.Take(head, 8);
  patch.Read(head + 8, 4);  // the patch CRC covers everything before itself
  layout.sourceCrc = Le32(head);
  layout.targetCrc = Le32(head + 4);
  if (in.crc.Value() != Le32(head + 8)) return Fault::PatchCrc;
  if (!writing) return Fault::None;
  out.Spill();
  return out.crc.Value() == layout.targetCrc ? Fault::None : Fault::TargetCrc;
}

}  // namespace patch::bps
