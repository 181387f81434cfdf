#include "tools/stubsmith/ips.h"

#include <algorithm>
#include <cstring>

namespace stubsmith {
namespace {

constexpr std::string_view kHeader = "PATCH";
constexpr size_t kRunRecordSize = 8;     // offset, size 0, count, value
constexpr size_t kRecordHeaderSize = 5;  // offset, size
constexpr uint64_t kLastReachable = uint64_t{kIpsMaxOffset} + kIpsMaxSize - 1;  // 0x100FFFD

// Reads records from r until the terminator; the number of records read so
// far is in patch.records.
bool ReadRecords(ByteReader& r, IpsPatch& patch, std::string& error) {
  while (true) {
    size_t at = r.position();
    std::string which = "record " + std::to_string(patch.records.size() + 1) + " (at byte " + HexOffset(at) + ")";
    if (r.remaining() < 3) {
      error = r.AtEnd() ? "the patch has no terminator \"EOF\" after its " + std::to_string(patch.records.size()) + " records"
                        : "record " + std::to_string(patch.records.size() + 1) + " or the terminator \"EOF\" (at byte " +
                              HexOffset(at) + ") is cut short";
      return false;
    }
    IpsRecord rec;
    rec.offset = r.U24be();
    if (rec.offset == kIpsTerminator) {
      patch.terminator = at;
      patch.end = r.position();
      return true;
    }
    uint16_t size = r.U16be();
    if (size == 0) {
      rec.run = true;
      rec.length = r.U16be();
      rec.value = r.U8();
    } else {
      rec.length = size;
      rec.dataAt = r.position();
      r.Skip(size);
    }
    if (!r.ok()) {
      error = which + " at offset " + HexOffset(rec.offset) + " is cut short";
      return false;
    }
    patch.records.push_back(rec);
  }
}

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
};

void AddPlain(std::vector<Planned>& out, size_t from, size_t to) {
  for (size_t p = from; p < to; p += kIpsMaxSize)
    out.push_back({static_cast<uint32_t>(p), static_cast<uint32_t>(std::min<size_t>(kIpsMaxSize, to - p)), false, 0});
}

// Plain records with run records where a run is cheaper than its bytes inline.
void PlanRegion(ByteSpan b, size_t from, size_t to, std::vector<Planned>& out) {
  size_t plainStart = from, pos = from;
  while (pos < to) {
    size_t runEnd = pos + 1;
    while (runEnd < to && b[runEnd] == b[pos] && runEnd - pos < kIpsMaxSize) ++runEnd;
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

// A record starting at 0x454F46 would read as the terminator: it starts one
// byte earlier instead, and the record before it, which then ends at that
// byte, gives it up, so that records never overlap.
void AvoidTerminatorOffset(ByteSpan b, std::vector<Planned>& plan) {
  constexpr uint32_t kBefore = kIpsTerminator - 1;
  for (size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].offset != kIpsTerminator) continue;
    if (i > 0 && plan[i - 1].offset + plan[i - 1].length > kBefore && --plan[i - 1].length == 0)
      plan.erase(plan.begin() + --i);
    Planned& r = plan[i];
    if (!r.run || b[kBefore] == r.value) {
      r.offset = kBefore;
      if (r.length < kIpsMaxSize) {
        ++r.length;
      } else {  // one byte more than a record holds: the last one goes alone
        plan.insert(plan.begin() + i + 1, Planned{kBefore + kIpsMaxSize, 1, false, 0});
      }
    } else {  // a run whose value differs from the byte before: two bytes plain
      Planned rest{kIpsTerminator + 1, r.length - 1, true, r.value};
      r = {kBefore, 2, false, 0};
      if (rest.length > 0) plan.insert(plan.begin() + i + 1, rest);
    }
  }
}

}  // namespace

bool ParseIps(ByteSpan bytes, size_t start, IpsPatch& out, std::string& error) {
  out = IpsPatch{};
  out.start = start;
  ByteReader r(bytes, start);
  ByteSpan header = r.Span(kHeader.size());
  if (!r.ok() || !std::equal(header.begin(), header.end(), kHeader.begin())) {
    error = "not an IPS patch: no \"PATCH\" header";
    return false;
  }
  return ReadRecords(r, out, error);
}

std::vector<std::string> IpsWarnings(ByteSpan bytes, const IpsPatch& patch) {
  std::vector<std::string> warnings;
  size_t trailing = bytes.size() - patch.end;
  if (trailing == 3) {
    ByteReader r(bytes, patch.end);
    uint32_t size = r.U24be();
    warnings.push_back("3 bytes after the terminator: a truncation size of " + std::to_string(size) +
                       " bytes, which some patchers apply and this program ignores");
  } else if (trailing > 0) {
    // Read the terminator as a record at 0x454F46: if a complete record list
    // follows, other patchers that look for "EOF" only at the end apply it.
    IpsPatch more;
    std::string ignored;
    ByteReader r(bytes, patch.terminator + 3);
    uint16_t size = r.U16be();
    r.Skip(size == 0 ? 3 : size);
    bool readsOn = r.ok() && ReadRecords(r, more, ignored);
    if (readsOn)
      warnings.push_back("a record at offset 0x454F46 ends the list early: this program stops there, and " +
                         std::to_string(more.records.size() + 1) +
                         " records after it are applied only by patchers that read on");
    else
      warnings.push_back(std::to_string(trailing) + " bytes after the terminator are never read");
  }
  // Overlaps: this program applies records in order, so the later one wins.
  std::vector<size_t> order(patch.records.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return patch.records[x].offset < patch.records[y].offset; });
  size_t overlaps = 0;
  const IpsRecord* reach = nullptr;  // the record reaching furthest so far
  size_t reachIndex = 0;
  std::string first;
  for (size_t index : order) {
    const IpsRecord& rec = patch.records[index];
    if (rec.length == 0) continue;
    if (reach && rec.offset < reach->End() && overlaps++ == 0)
      first = "records " + std::to_string(std::min(reachIndex, index) + 1) + " and " +
              std::to_string(std::max(reachIndex, index) + 1) + " at " + HexOffset(rec.offset);
    if (!reach || rec.End() > reach->End()) reach = &rec, reachIndex = index;
  }
  if (overlaps > 0)
    warnings.push_back(std::to_string(overlaps) + " overlapping records (first: " + first +
                       "); this program applies them in order, so the later one wins");
  for (size_t i = 0; i < patch.records.size(); ++i)
    if (patch.records[i].run && patch.records[i].length == 0) {
      warnings.push_back("record " + std::to_string(i + 1) + " is a run of 0 bytes and writes nothing");
      break;
    }
  return warnings;
}

IpsStats Summarise(const IpsPatch& patch) {
  IpsStats s;
  for (const IpsRecord& r : patch.records) {
    s.bytesWritten += r.length;
    if (r.length == 0) continue;
    s.highestOffset = s.writesAnything ? std::max(s.highestOffset, r.End() - 1) : r.End() - 1;
    s.writesAnything = true;
  }
  return s;
}

bool DiffIps(ByteSpan a, ByteSpan b, Bytes& patch, std::string& error) {
  if (b.size() < a.size()) {
    error = "the modified file (" + std::to_string(b.size()) + " bytes) is shorter than the original (" +
            std::to_string(a.size()) + " bytes): an IPS patch cannot shrink a file";
    return false;
  }
  // Regions of differences, joined across equal gaps shorter than a record header.
  std::vector<Planned> plan;
  size_t last = 0;
  bool any = false;
  const size_t limit = std::min<size_t>(b.size(), size_t{kIpsMaxOffset} + 1);
  for (size_t i = NextDifference(a, b, 0); i < b.size(); i = NextDifference(a, b, i)) {
    size_t end = i + 1;
    for (size_t j = end; j < b.size() && j - end < kRecordHeaderSize; ++j)
      if (Differs(a, b, j)) end = j + 1;
    if (i < limit) PlanRegion(b, i, std::min(end, limit), plan);
    last = end - 1;
    any = true;
    i = end;
  }
  if (any && last > kIpsMaxOffset) {
    // Records start at 0xFFFFFF at most: one plain record from there covers
    // everything beyond, if it can.
    if (last > kLastReachable) {
      // Past the original's end the last byte is written only to give the file its new size.
      error = (last >= a.size() ? "the modified file ends at offset " : "the files differ at offset ") +
              HexOffset(last) + ", beyond " + HexOffset(kLastReachable) +
              ", the last byte an IPS record can reach (records start at 0xFFFFFF at most)";
      return false;
    }
    AddPlain(plan, kIpsMaxOffset, last + 1);
  }
  AvoidTerminatorOffset(b, plan);
  patch.clear();
  PutText(patch, kHeader);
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
  return true;
}

}  // namespace stubsmith
