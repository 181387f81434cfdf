#include "patch/ips/ips_format.h"

#include <algorithm>

#include "common/byte_reader.h"
#include "common/byte_search.h"

namespace patch {
namespace {

// One record at r, or false when the bytes end inside it.
bool ReadRecord(bytes::ByteReader& r, uint32_t offset, IpsRecord& rec) {
  rec.offset = offset;
  if (r.remaining() < 2) return false;
  const uint32_t size = r.U16be();
  if (size == 0) {
    if (r.remaining() < 3) return false;
    rec.run = true;
    rec.length = r.U16be();
    rec.value = r.U8();
    return true;
  }
  if (r.remaining() < size) return false;
  rec.length = size;
  rec.dataAt = r.position();
  r.Skip(size);
  return true;
}

}  // namespace

std::array<uint8_t, kMarkerSize> MarkerBytes() {
  // Built from the letters one by one rather than held as one constant, so
  // that no object holds the 9 bytes.
  std::array<uint8_t, kMarkerSize> m{};
  const char letters[kHeaderSize] = {'P', 'A', 'T', 'C', 'H'};
  std::copy(std::begin(letters), std::end(letters), m.begin() + 4);
  return m;
}

bool HasHeader(std::span<const uint8_t> bytes, size_t at) {
  const auto marker = MarkerBytes();
  return at <= bytes.size() && bytes.size() - at >= kHeaderSize &&
         std::equal(marker.begin() + 4, marker.end(), bytes.begin() + at);
}

IpsList DecodeIps(std::span<const uint8_t> bytes, size_t start) {
  IpsList list;
  list.start = list.stop = start;
  if (!HasHeader(bytes, start)) return list;
  bytes::ByteReader r(bytes, start + kHeaderSize);
  while (true) {
    list.stop = r.position();
    if (r.remaining() < 3) break;
    const uint32_t offset = r.U24be();
    if (offset == kTerminator) {
      list.end = IpsEnd::Terminator;
      list.after = r.position();
      return list;
    }
    IpsRecord rec;
    rec.at = list.stop;
    if (!ReadRecord(r, offset, rec)) break;
    list.records.push_back(rec);
  }
  list.end = IpsEnd::CutShort;
  return list;
}

std::vector<size_t> FindMarkers(std::span<const uint8_t> bytes) {
  const auto marker = MarkerBytes();
  return bytes::FindAll(bytes, marker);
}

std::optional<size_t> FindMarker(std::span<const uint8_t> file) {
  const auto marker = MarkerBytes();
  const size_t at = bytes::Searcher(marker).Find(file);
  if (at == bytes::Searcher::kNone) return std::nullopt;
  return at;
}

}  // namespace patch
