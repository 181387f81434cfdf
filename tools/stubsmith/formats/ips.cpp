#include "tools/stubsmith/formats/ips.h"

#include <algorithm>
#include <cstring>

namespace stubsmith {
namespace {

using patch::kMaxOffset;
using patch::kTerminator;
constexpr uint32_t kMaxSize = patch::kMaxSize;
constexpr size_t kRunRecordSize = 8;     // offset, size 0, count, value
constexpr size_t kRecordHeaderSize = 5;  // offset, size

bool Differs(ByteSpan a, ByteSpan b, size_t i) {
  // Past the original's end the target reads zeros up to a record, so only
  // the last byte (which sets the new size) and non-zero bytes need writing.
  return i < a.size() ? a[i] != b[i] : (b[i] != 0 || i + 1 == b.size());
}

// The first differing position at or after i, or b.size().
size_t NextDifference(ByteSpan a, ByteSpan b, size_t i) {
  size_t common = a.size();
  while (i + 8 <= common) {  // the common case: long equal stretches
    uint64_t x, y;
    std::memcpy(&x, &a[i], 8);
    std::memcpy(&y, &b[i], 8);
    if (x != y) break;
    i += 8;
  }
  for (; i < b.size(); ++i)
    if (Differs(a, b, i)) return i;
  return b.size();
}

struct Planned {
  uint32_t offset;
  uint32_t length;
  bool run;
  uint8_t value;
  uint64_t End() const { return uint64_t{offset} + length; }
};

void AddPlain(std::vector<Planned>& out, size_t from, size_t to) {
  for (size_t p = from; p < to; p += kMaxSize)
    out.push_back({static_cast<uint32_t>(p), static_cast<uint32_t>(std::min<size_t>(kMaxSize, to - p)), false, 0});
}

// Plain records with run records where a run is cheaper than its bytes inline.
void PlanRegion(ByteSpan b, size_t from, size_t to, std::vector<Planned>& out) {
  size_t plainStart = from, pos = from;
  while (pos < to) {
    size_t runEnd = pos + 1;
    while (runEnd < to && b[runEnd] == b[pos] && runEnd - pos < kMaxSize) ++runEnd;
    size_t length = runEnd - pos;
    bool pending = pos > plainStart, more = runEnd < to;
    size_t inlineCost = length + (!pending && !more ? kRecordHeaderSize : 0);
    size_t runCost = kRunRecordSize + (more ? kRecordHeaderSize : 0);
    if (runCost < inlineCost) {
      AddPlain(out, plainStart, pos);
      out.push_back({static_cast<uint32_t>(pos), static_cast<uint32_t>(length), true, b[pos]});
      plainStart = runEnd;
    }
    pos = runEnd;
  }
  AddPlain(out, plainStart, to);
}

// Records start at 0xFFFFFF at most: everything planned from there on
// becomes one record at 0xFFFFFF (a run where its bytes are all equal),
// and a record reaching across 0xFFFFFF gives that part up, so that records
// never overlap. A run across it that the tail continues simply grows.
void FoldTopRecords(ByteSpan b, std::vector<Planned>& plan) {
  auto first = std::find_if(plan.begin(), plan.end(), [](const Planned& r) { return r.offset > kMaxOffset; });
  if (first == plan.end()) return;
  const uint64_t last = plan.back().End() - 1;
  plan.erase(first, plan.end());
  const uint8_t value = b[kMaxOffset];
  const bool uniform = std::all_of(b.begin() + kMaxOffset, b.begin() + last + 1, [&](uint8_t v) { return v == value; });
  if (!plan.empty() && plan.back().End() > kMaxOffset) {
    Planned& across = plan.back();
    if (across.run && uniform && across.value == value && last + 1 - across.offset <= kMaxSize) {
      across.length = static_cast<uint32_t>(last + 1 - across.offset);
      return;
    }
    across.length = kMaxOffset - across.offset;
    if (across.length == 0) plan.pop_back();
  }
  const uint32_t length = static_cast<uint32_t>(last + 1 - kMaxOffset);
  plan.push_back({kMaxOffset, length, uniform && kRunRecordSize < kRecordHeaderSize + length, value});
}

// A record starting at 0x454F46 would read as the terminator: it starts one
// byte earlier instead, and the record before it, which then ends at that
// byte, gives it up, so that records never overlap.
void AvoidTerminatorOffset(ByteSpan b, std::vector<Planned>& plan) {
  constexpr uint32_t kBefore = kTerminator - 1;
  for (size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].offset != kTerminator) continue;
    if (i > 0 && plan[i - 1].End() > kBefore && --plan[i - 1].length == 0) plan.erase(plan.begin() + --i);
    Planned& r = plan[i];
    if (!r.run || b[kBefore] == r.value) {
      r.offset = kBefore;
      if (r.length < kMaxSize) {
        ++r.length;
      } else {  // one byte more than a record holds: the last one goes alone
        plan.insert(plan.begin() + i + 1, Planned{kBefore + kMaxSize, 1, false, 0});
      }
    } else {  // a run whose value differs from the byte before: two bytes plain
      Planned rest{kTerminator + 1, r.length - 1, true, r.value};
      r = {kBefore, 2, false, 0};
      if (rest.length > 0) plan.insert(plan.begin() + i + 1, rest);
    }
  }
}

Bytes Encode(ByteSpan b, const std::vector<Planned>& plan) {
  Bytes patch;
  const auto marker = patch::MarkerBytes();
  patch.insert(patch.end(), marker.begin() + 4, marker.end());
  for (const Planned& r : plan) {
    PutU24be(patch, r.offset);
    if (r.run) {
      PutU16be(patch, 0);
      PutU16be(patch, r.length);
      patch.push_back(r.value);
    } else {
      PutU16be(patch, r.length);
      patch.insert(patch.end(), b.begin() + r.offset, b.begin() + r.offset + r.length);
    }
  }
  PutText(patch, "EOF");
  return patch;
}

}  // namespace

bool ParseIps(ByteSpan bytes, size_t start, IpsPatch& out, std::string& error) {
  out = patch::DecodeIps(bytes, start);
  const std::string records = Count(out.records.size(), "record", "records");
  const std::string next = "record " + std::to_string(out.records.size() + 1);
  switch (out.end) {
    case patch::IpsEnd::Terminator: return true;
    case patch::IpsEnd::NoHeader: error = "not an IPS patch: no \"PATCH\" header"; return false;
    case patch::IpsEnd::CutShort: break;
  }
  const size_t left = bytes.size() - out.stop;
  if (left == 0) {
    error = "the patch has no terminator \"EOF\" after its " + records;
  } else if (left < 3) {
    error = next + " or the terminator \"EOF\" (at byte " + HexOffset(out.stop) + ") is cut short";
  } else {
    ByteReader r(bytes, out.stop);
    error = next + " (at byte " + HexOffset(out.stop) + ") at offset " + HexOffset(r.U24be()) + " is cut short";
  }
  return false;
}

bool DiffIps(ByteSpan a, ByteSpan b, Bytes& patch, std::string& error) {
  if (b.size() < a.size()) {
    error = "the modified file (" + std::to_string(b.size()) + " bytes) is shorter than the original (" +
            std::to_string(a.size()) + " bytes): an IPS patch cannot shrink a file";
    return false;
  }
  // The last byte to write first: past reach, nothing is planned at all.
  size_t last = b.size();
  for (size_t i = b.size(); i-- > 0 && last == b.size();)
    if (Differs(a, b, i)) last = i;
  if (last != b.size() && last > patch::kLastReachable) {
    // Past the original's end the last byte is written only to give the file its new size.
    error = (last >= a.size() ? "the modified file ends at offset " : "the files differ at offset ") + HexOffset(last) +
            ", beyond " + HexOffset(patch::kLastReachable) +
            ", the last byte an IPS record can reach (records start at 0xFFFFFF at most)";
    return false;
  }
  // Regions of differences, joined across equal gaps shorter than a record header.
  std::vector<Planned> plan;
  for (size_t i = NextDifference(a, b, 0); i < b.size(); i = NextDifference(a, b, i)) {
    size_t end = i + 1;
    for (size_t j = end; j < b.size() && j - end < kRecordHeaderSize; ++j)
      if (Differs(a, b, j)) end = j + 1;
    PlanRegion(b, i, end, plan);
    i = end;
  }
  FoldTopRecords(b, plan);
  AvoidTerminatorOffset(b, plan);
  patch = Encode(b, plan);
  return true;
}

}  // namespace stubsmith
