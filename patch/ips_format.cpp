#include "patch/ips_format.h"

#include <algorithm>
#include <functional>

namespace patch {
namespace {

// Big-endian fields of a record, read only where they are wholly inside.
class Fields {
 public:
  Fields(std::span<const uint8_t> bytes, size_t at) : bytes_(bytes), at_(at) {}
  size_t at() const { return at_; }
  bool Has(size_t count) const { return at_ <= bytes_.size() && bytes_.size() - at_ >= count; }
  uint32_t Take(size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value = value << 8 | bytes_[at_++];
    return value;
  }
  void Skip(size_t count) { at_ += count; }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_;
};

// One record at f, or false when the bytes end inside it.
bool ReadRecord(Fields& f, uint32_t offset, IpsRecord& rec) {
  rec.offset = offset;
  if (!f.Has(2)) return false;
  const uint32_t size = f.Take(2);
  if (size == 0) {
    if (!f.Has(3)) return false;
    rec.run = true;
    rec.length = f.Take(2);
    rec.value = static_cast<uint8_t>(f.Take(1));
    return true;
  }
  if (!f.Has(size)) return false;
  rec.length = size;
  rec.dataAt = f.at();
  f.Skip(size);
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
  // The first test keeps the subtraction from wrapping when at lies past the end.
  return at <= bytes.size() && bytes.size() - at >= kHeaderSize &&
         std::equal(marker.begin() + 4, marker.end(), bytes.begin() + at);
}

IpsList DecodeIps(std::span<const uint8_t> bytes, size_t start) {
  IpsList list;
  list.start = list.stop = start;
  if (!HasHeader(bytes, start)) return list;
  Fields f(bytes, start + kHeaderSize);
  while (true) {
    list.stop = f.at();
    if (!f.Has(3)) break;
    const uint32_t offset = f.Take(3);
    if (offset == kTerminator) {
      list.end = IpsEnd::Terminator;
      list.after = f.at();
      return list;
    }
    IpsRecord rec;
    rec.at = list.stop;
    if (!ReadRecord(f, offset, rec)) break;
    list.records.push_back(rec);
  }
  list.end = IpsEnd::CutShort;
  return list;
}

std::vector<size_t> FindMarkers(std::span<const uint8_t> bytes) {
  std::vector<size_t> hits;
  const auto marker = MarkerBytes();
  std::boyer_moore_horspool_searcher searcher(marker.begin(), marker.end());
  for (auto from = bytes.begin();;) {
    auto hit = std::search(from, bytes.end(), searcher);
    if (hit == bytes.end()) break;
    hits.push_back(static_cast<size_t>(hit - bytes.begin()));
    from = hit + 1;
  }
  return hits;
}

std::optional<size_t> FindMarker(std::span<const uint8_t> file) {
  const auto marker = MarkerBytes();
  // The searcher holds iterators into marker, not a copy, so the array must outlive the search.
  std::boyer_moore_horspool_searcher searcher(marker.begin(), marker.end());
  auto hit = std::search(file.begin(), file.end(), searcher);
  if (hit == file.end()) return std::nullopt;
  return static_cast<size_t>(hit - file.begin());
}

}  // namespace patch
