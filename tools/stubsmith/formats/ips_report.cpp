// What `check` says about a patch: warnings about what other patchers read
// differently, the totals, and the record table of `check -v`.
#include <algorithm>
#include <cstdio>

#include "tools/stubsmith/formats/ips.h"

namespace stubsmith {
namespace {

// Record indices in offset order (payload order among equal offsets).
std::vector<size_t> ByOffset(const IpsPatch& patch) {
  std::vector<size_t> order(patch.records.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return patch.records[x].offset < patch.records[y].offset; });
  return order;
}

}  // namespace

size_t RecordsAfterTerminator(ByteSpan bytes, const IpsPatch& patch) {
  // Read the terminator as a record at 0x454F46: if a complete record list
  // follows, patchers that look for "EOF" only at the end apply it.
  if (!patch.Complete() || bytes.size() - patch.after <= 3) return 0;
  ByteReader r(bytes, patch.after);
  uint16_t size = r.U16be();
  r.Skip(size == 0 ? 3 : size);
  if (!r.ok() || r.position() < patch::kHeaderSize) return 0;
  // The rest decodes as a patch whose header would stand 5 bytes earlier.
  Bytes rest(patch::kHeaderSize, 0);
  rest.insert(rest.end(), bytes.begin() + r.position(), bytes.end());
  std::copy(bytes.begin() + patch.start, bytes.begin() + patch.start + patch::kHeaderSize, rest.begin());
  IpsPatch more = patch::DecodeIps(rest);
  return more.Complete() ? more.records.size() + 1 : 0;
}

std::vector<std::string> IpsWarnings(ByteSpan bytes, const IpsPatch& patch) {
  std::vector<std::string> warnings;
  size_t trailing = bytes.size() - patch.after;
  if (trailing == 3) {
    ByteReader r(bytes, patch.after);
    uint32_t size = r.U24be();
    warnings.push_back("3 bytes after the terminator: a truncation size of " + std::to_string(size) +
                       " bytes, which some patchers apply and this program ignores");
  } else if (size_t more = RecordsAfterTerminator(bytes, patch); more > 0) {
    warnings.push_back("a record at offset 0x454F46 ends the list early: this program stops there, and " +
                       Count(more, "record", "records") + " after it " + (more == 1 ? "is" : "are") +
                       " applied only by patchers that read on");
  } else if (trailing > 0) {
    warnings.push_back(Count(trailing, "byte", "bytes") + " after the terminator " + (trailing == 1 ? "is" : "are") +
                       " never read");
  }
  // Overlaps: this program applies records in order, so the later one wins.
  size_t overlaps = 0;
  const IpsRecord* reach = nullptr;  // the record reaching furthest so far
  size_t reachIndex = 0;
  std::string first;
  for (size_t index : ByOffset(patch)) {
    const IpsRecord& rec = patch.records[index];
    if (rec.length == 0) continue;
    if (reach && rec.offset < reach->End() && overlaps++ == 0)
      first = "records " + std::to_string(std::min(reachIndex, index) + 1) + " and " +
              std::to_string(std::max(reachIndex, index) + 1) + " at " + HexOffset(rec.offset);
    if (!reach || rec.End() > reach->End()) reach = &rec, reachIndex = index;
  }
  if (overlaps > 0)
    warnings.push_back(Count(overlaps, "overlapping record", "overlapping records") + " (first: " + first +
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

std::vector<RecordOverlaps> FindOverlaps(const IpsPatch& patch) {
  const std::vector<IpsRecord>& records = patch.records;
  const std::vector<size_t> order = ByOffset(patch);
  const size_t n = order.size();
  // In offset order: the starts, and how many records before each position
  // write something (a run of 0 overlaps nothing).
  std::vector<uint32_t> starts(n);
  std::vector<size_t> writing(n + 1, 0);
  std::vector<uint64_t> ends;  // of the records that write, sorted
  for (size_t k = 0; k < n; ++k) {
    const IpsRecord& r = records[order[k]];
    starts[k] = r.offset;
    writing[k + 1] = writing[k] + (r.length > 0);
    if (r.length > 0) ends.push_back(r.End());
  }
  std::sort(ends.begin(), ends.end());
  std::vector<RecordOverlaps> out(n);
  for (size_t k = 0; k < n; ++k) {
    const IpsRecord& r = records[order[k]];
    if (r.length == 0) continue;
    RecordOverlaps& o = out[order[k]];
    // Later in offset order: those starting before this one ends.
    const size_t to = std::lower_bound(starts.begin() + k + 1, starts.end(), r.End()) - starts.begin();
    // Earlier: all that write, but those ending at or before this start.
    const size_t endedBefore = std::upper_bound(ends.begin(), ends.end(), r.offset) - ends.begin();
    o.count = (writing[to] - writing[k + 1]) + (writing[k] - endedBefore);
    // A few of them by number; a short look back is enough for a listing.
    for (size_t m = k; m-- > 0 && k - m <= 64 && o.some.size() < RecordOverlaps::kOverlapsShown;)
      if (records[order[m]].length > 0 && records[order[m]].End() > r.offset) o.some.push_back(order[m] + 1);
    for (size_t m = k + 1; m < to && o.some.size() < RecordOverlaps::kOverlapsShown; ++m)
      if (records[order[m]].length > 0) o.some.push_back(order[m] + 1);
    std::sort(o.some.begin(), o.some.end());
  }
  return out;
}

std::string RecordTable(const IpsPatch& patch) {
  std::string table = "record  offset    size   kind  end       overlaps\n";
  std::vector<RecordOverlaps> overlaps = FindOverlaps(patch);
  char line[160];
  for (size_t i = 0; i < patch.records.size(); ++i) {
    const IpsRecord& r = patch.records[i];
    std::string with = "-";
    if (overlaps[i].count > 0) {
      with.clear();
      for (size_t n : overlaps[i].some) with += (with.empty() ? "" : ", ") + std::to_string(n);
      if (overlaps[i].count > overlaps[i].some.size())
        with += " and " + std::to_string(overlaps[i].count - overlaps[i].some.size()) + " more";
    }
    char end[16] = "-";  // a run of 0 writes nothing
    if (r.length > 0) std::snprintf(end, sizeof end, "0x%06llX", static_cast<unsigned long long>(r.End() - 1));
    std::snprintf(line, sizeof line, "%6zu  0x%06X  %5u  %-4s  %-8s  %s\n", i + 1, r.offset, r.length,
                  r.run ? "run" : "data", end, with.c_str());
    table += line;
  }
  return table;
}

}  // namespace stubsmith
