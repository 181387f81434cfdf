// The undo journal. Its file, every number little-endian:
//   0  magic (8)            kMagic
//   8  version (4)          1
//  12  length (8)           of the whole file, checksum included
//  20  identity (40)        volume, ID high, ID low, old size, last-write time
//  60  ranges (4)           how many
//  64  old bytes (8)        how many: the ranges' lengths added up
//  72  name length (4), program length (4)
//  80  name, program, the ranges (from, to: 4 + 4 each), the old bytes
//  end checksum (8)         JournalSum of everything before it
// The whole file is built in memory and written in one call: an IPS patch
// reaches at most 16 MiB + 64 KiB, so its old bytes are at most that.
#include "patch/undo_journal.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "patch/locator.h"
#include "runtime/io.h"

namespace patch {
namespace {

constexpr uint8_t kMagic[8] = {'p', 'u', 'n', 'd', 'o', 0x1A, '\r', '\n'};
constexpr uint32_t kVersion = 1;
constexpr size_t kFixed = 80;
constexpr size_t kSumSize = 8;
// Larger than any journal this program writes: a bigger file is not ours.
constexpr uint64_t kLargest = uint64_t{256} << 20;

// Cheap enough for 16 MiB (a few ms) and spoilt by any cut-off or
// overwritten tail; it need not stand up to anyone forging it.
uint64_t JournalSum(const uint8_t* data, size_t size) {
  uint64_t sum = 0x9E3779B97F4A7C15ull ^ size;
  size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    uint64_t word;
    std::memcpy(&word, data + at, 8);
    sum = std::rotl(sum ^ word, 27) * 0x100000001B3ull;
  }
  for (; at < size; ++at) sum = std::rotl(sum ^ data[at], 27) * 0x100000001B3ull;
  return sum;
}

// Little-endian into at; returns the byte after.
uint8_t* Put(uint8_t* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) *at++ = static_cast<uint8_t>(value >> (8 * i));
  return at;
}

uint8_t* PutBytes(uint8_t* at, const void* data, size_t size) {
  if (size != 0) std::memcpy(at, data, size);
  return at + size;
}

uint64_t Get(const uint8_t* at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

// Ranges close together go through one read or write of the span that
// holds them; a gap costs less to carry than a call (cf. runtime/file.cpp).
constexpr uint32_t kSpanGap = 16 * 1024;
constexpr uint32_t kSpanMost = 1024 * 1024;

// visit(first, last, oldAt) for each group [first, last) of ranges, oldAt
// where the group's old bytes start; stops at the first failure.
template <typename Visit>
int ForEachSpan(const std::vector<ByteRange>& ranges, Visit visit) {
  size_t oldAt = 0;
  for (size_t i = 0; i < ranges.size();) {
    size_t j = i + 1;
    while (j < ranges.size() && ranges[j].from - ranges[j - 1].to < kSpanGap &&
           ranges[j].to - ranges[i].from <= kSpanMost)
      ++j;
    if (int code = visit(i, j, oldAt)) return code;
    for (; i < j; ++i) oldAt += ranges[i].to - ranges[i].from;
  }
  return 0;
}

constexpr int kShort = static_cast<int>(rtl::IoCode::EndOfFile);

// The file's bytes in the ranges, one after the other, into out.
int ReadRanges(rtl::PlainFile& file, const std::vector<ByteRange>& ranges, uint8_t* out) {
  std::vector<uint8_t> span;
  return ForEachSpan(ranges, [&](size_t first, size_t last, size_t oldAt) {
    const uint32_t from = ranges[first].from, to = ranges[last - 1].to;
    uint8_t* into = out + oldAt;
    if (last - first > 1) {
      span.resize(to - from);
      into = span.data();
    }
    size_t done = 0;
    if (int code = file.ReadAt(from, into, to - from, done)) return code;
    if (done != to - from) return kShort;
    if (last - first == 1) return 0;
    for (size_t i = first; i < last; ++i) {
      std::memcpy(out + oldAt, span.data() + (ranges[i].from - from), ranges[i].to - ranges[i].from);
      oldAt += ranges[i].to - ranges[i].from;
    }
    return 0;
  });
}

// The old bytes back into the ranges; between ranges of a span the file's
// own bytes go back as they are.
int WriteRanges(rtl::PlainFile& file, const std::vector<ByteRange>& ranges, const uint8_t* old) {
  std::vector<uint8_t> span;
  return ForEachSpan(ranges, [&](size_t first, size_t last, size_t oldAt) {
    const uint32_t from = ranges[first].from, to = ranges[last - 1].to;
    if (last - first == 1) return file.WriteAt(from, old + oldAt, to - from);
    span.resize(to - from);
    size_t done = 0;
    if (int code = file.ReadAt(from, span.data(), span.size(), done)) return code;
    if (done != span.size()) return kShort;
    for (size_t i = first; i < last; ++i) {
      std::memcpy(span.data() + (ranges[i].from - from), old + oldAt, ranges[i].to - ranges[i].from);
      oldAt += ranges[i].to - ranges[i].from;
    }
    return file.WriteAt(from, span.data(), span.size());
  });
}

// Bytes, size and last-write time as the journal has them, then flushed.
int PutBack(rtl::PlainFile& target, const JournalContents& contents) {
  int code = WriteRanges(target, contents.ranges, contents.old.data());
  if (!code) code = target.SetSize(contents.identity.size);
  if (!code) code = target.Flush();
  if (!code) target.SetWriteTime(contents.identity.writeTime);  // only a courtesy: the bytes are back
  return code;
}

}  // namespace

std::string JournalPathOf(const std::string& target) { return target + "_undo"; }

std::vector<uint8_t> EncodeJournal(const JournalContents& c) {
  const size_t length = kFixed + c.name.size() + c.program.size() + 8 * c.ranges.size() + c.old.size() + kSumSize;
  std::vector<uint8_t> out(length);
  uint8_t* at = PutBytes(out.data(), kMagic, sizeof kMagic);
  at = Put(at, kVersion, 4);
  at = Put(at, length, 8);
  at = Put(at, c.identity.volume, 8);
  at = Put(at, c.identity.idHigh, 8);
  at = Put(at, c.identity.idLow, 8);
  at = Put(at, c.identity.size, 8);
  at = Put(at, static_cast<uint64_t>(c.identity.writeTime), 8);
  at = Put(at, c.ranges.size(), 4);
  at = Put(at, c.old.size(), 8);
  at = Put(at, c.name.size(), 4);
  at = Put(at, c.program.size(), 4);
  at = PutBytes(at, c.name.data(), c.name.size());
  at = PutBytes(at, c.program.data(), c.program.size());
  for (const ByteRange& range : c.ranges) at = Put(Put(at, range.from, 4), range.to, 4);
  at = PutBytes(at, c.old.data(), c.old.size());
  Put(at, JournalSum(out.data(), length - kSumSize), 8);
  return out;
}

JournalKind DecodeJournal(const uint8_t* data, size_t size, JournalContents& c) {
  if (size < sizeof kMagic || std::memcmp(data, kMagic, sizeof kMagic) != 0) return JournalKind::NotOurs;
  if (size < kFixed + kSumSize || Get(data + 12, 8) != size ||
      Get(data + size - kSumSize, 8) != JournalSum(data, size - kSumSize))
    return JournalKind::Torn;
  // Whole as it was written: one of another version is not ours to read.
  if (Get(data + 8, 4) != kVersion) return JournalKind::NotOurs;
  const uint64_t ranges = Get(data + 60, 4), old = Get(data + 64, 8);
  const uint64_t name = Get(data + 72, 4), program = Get(data + 76, 4);
  if (old > size || kFixed + name + program + 8 * ranges + old + kSumSize != size) return JournalKind::NotOurs;
  c.identity.volume = Get(data + 20, 8);
  c.identity.idHigh = Get(data + 28, 8);
  c.identity.idLow = Get(data + 36, 8);
  c.identity.size = Get(data + 44, 8);
  c.identity.writeTime = static_cast<int64_t>(Get(data + 52, 8));
  const uint8_t* at = data + kFixed;
  c.name.assign(reinterpret_cast<const char*>(at), name);
  c.program.assign(reinterpret_cast<const char*>(at + name), program);
  at += name + program;
  c.ranges.resize(ranges);
  uint64_t total = 0, last = 0;
  for (ByteRange& range : c.ranges) {
    range.from = static_cast<uint32_t>(Get(at, 4));
    range.to = static_cast<uint32_t>(Get(at + 4, 4));
    at += 8;
    // Ascending, apart, not empty, inside the old size: what Begin writes.
    if (range.from < last || range.to <= range.from || range.to > c.identity.size) return JournalKind::NotOurs;
    last = range.to;
    total += range.to - range.from;
  }
  if (total != old) return JournalKind::NotOurs;
  c.old.assign(at, at + old);
  return JournalKind::Valid;
}

bool UndoJournal::Begin(const std::string& target, const std::string& program, std::vector<ByteRange> ranges) {
  if (int code = target_.OpenShared(target)) throw rtl::IoError(code);
  contents_.name = rtl::FileNamePart(target);
  contents_.program = program;
  if (int code = target_.Identity(contents_.identity)) throw rtl::IoError(code);
  if (!contents_.identity.regular) {  // a device: nothing to put back, nor a folder to put it in
    target_.Close();
    return false;
  }
  // Bytes at or past the old size have no old value: the size puts them back.
  const uint64_t oldSize = contents_.identity.size;
  std::erase_if(ranges, [oldSize](const ByteRange& range) { return range.from >= oldSize; });
  for (ByteRange& range : ranges) range.to = static_cast<uint32_t>(std::min<uint64_t>(range.to, oldSize));
  size_t total = 0;
  for (const ByteRange& range : ranges) total += range.to - range.from;
  contents_.ranges = std::move(ranges);
  contents_.old.resize(total);
  if (int code = ReadRanges(target_, contents_.ranges, contents_.old.data())) throw rtl::IoError(code);
  const std::vector<uint8_t> bytes = EncodeJournal(contents_);
  journalPath_ = JournalPathOf(target);
  if (int code = journal_.CreateHeld(journalPath_)) {
    if (code == static_cast<int>(rtl::IoCode::AccessDenied)) return false;
    throw rtl::IoError(code);
  }
  int code = journal_.WriteAt(0, bytes.data(), bytes.size());
  if (!code) code = journal_.Flush();
  if (!code) code = rtl::FlushFolderOf(journalPath_);
  if (code) {
    journal_.DeleteAndClose(journalPath_);  // made new above: ours
    throw rtl::IoError(code);
  }
  return true;
}

void UndoJournal::Finish() {
  target_.Close();
  // Should this fail, the journal is replayed over the patched file the next
  // time it is chosen, which leaves it as it was before the pass: still safe.
  journal_.DeleteAndClose(journalPath_);
}

bool UndoJournal::RollBack() noexcept {
  if (!journal_.IsOpen()) return false;
  const int code = PutBack(target_, contents_);
  target_.Close();
  if (code) {
    journal_.Close();
    return false;
  }
  journal_.DeleteAndClose(journalPath_);
  return true;
}

namespace {

// Marks each byte of the ranges that holds what some record writes there.
class PatchBytes : public RecordSink {
 public:
  PatchBytes(const JournalContents& contents, const std::vector<uint8_t>& now, std::vector<uint8_t>& explained)
      : ranges_(contents.ranges), now_(now), explained_(explained) {
    size_t at = 0;
    for (const ByteRange& range : ranges_) {
      starts_.push_back(at);
      at += range.to - range.from;
    }
  }
  void Take(uint32_t offset, const uint8_t* data, uint32_t length) override {
    const uint32_t end = offset + length;
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), offset,
                               [](uint32_t at, const ByteRange& range) { return at < range.to; });
    for (; it != ranges_.end() && it->from < end; ++it) {
      const size_t base = starts_[it - ranges_.begin()];
      for (uint32_t p = std::max(it->from, offset); p < std::min(it->to, end); ++p)
        if (now_[base + (p - it->from)] == data[p - offset]) explained_[base + (p - it->from)] = 1;
    }
  }

 private:
  const std::vector<ByteRange>& ranges_;
  const std::vector<uint8_t>& now_;
  std::vector<uint8_t>& explained_;
  std::vector<size_t> starts_;
};

// Whether every byte of the ranges holds its old value or one the patch
// in program writes there; false with patchMissing set when the patch was
// needed and cannot be read.
bool OnlyOldOrPatch(const JournalContents& contents, const std::vector<uint8_t>& now, const std::string& program,
                    bool& patchMissing) {
  std::vector<uint8_t> explained(now.size());
  bool all = true;
  for (size_t i = 0; i < now.size(); ++i) all &= (explained[i] = now[i] == contents.old[i]) != 0;
  if (all) return true;
  PatchBytes sink(contents, now, explained);
  try {
    rtl::File self;
    self.Open(program, rtl::File::Access::ReadOnly);
    LocatePayload(self);
    if (!ReadRecords(self, sink)) patchMissing = true;
  } catch (const rtl::IoError&) {
    patchMissing = true;
  }
  if (patchMissing) return false;
  return std::find(explained.begin(), explained.end(), 0) == explained.end();
}

RecoveryReport Report(Recovery result, std::string text) { return RecoveryReport{result, std::move(text)}; }

// The journal's file read whole, decoded; a torn one removed.
JournalKind ReadJournal(rtl::PlainFile& file, const std::string& path, JournalContents& contents, int& code) {
  uint64_t size = 0;
  if ((code = file.Size(size)) != 0) return JournalKind::NotOurs;
  if (size > kLargest) return JournalKind::NotOurs;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t done = 0;
  if ((code = file.ReadAt(0, bytes.data(), bytes.size(), done)) != 0 || done != bytes.size())
    return JournalKind::NotOurs;
  const JournalKind kind = DecodeJournal(bytes.data(), bytes.size(), contents);
  // Cut off while it was written, before the target's first byte changed.
  if (kind == JournalKind::Torn) file.DeleteAndClose(path);
  return kind;
}

}  // namespace

RecoveryReport RecoverTarget(const std::string& target, const std::string& program) {
  const std::string path = JournalPathOf(target);
  if (!rtl::FileExists(path)) return {};
  const std::string name = rtl::FileNamePart(path);
  rtl::PlainFile journal;
  int code = journal.OpenHeld(path);
  if (code == rtl::kInUse) return Report(Recovery::InUse, "This file is being patched by another program.");
  if (code) return {};  // not a file we could have made
  JournalContents contents;
  if (ReadJournal(journal, path, contents, code) != JournalKind::Valid) return {};
  const std::string kept = "; " + name + " is kept.";
  rtl::PlainFile file;
  rtl::FileIdentity identity;
  code = file.OpenShared(target);
  if (!code) code = file.Identity(identity);
  if (code)
    return Report(Recovery::Failed,
                  "An interrupted patch of this file could not be undone (" + rtl::IoErrorText(code) + ")" + kept);
  if (contents.name != rtl::FileNamePart(target) || !identity.SameFile(contents.identity))
    return Report(Recovery::Foreign, name + " belongs to another file; move it away to patch this one.");
  std::vector<uint8_t> now(contents.old.size());
  code = ReadRanges(file, contents.ranges, now.data());
  bool patchMissing = false;
  const std::string& patchFrom = program.empty() ? contents.program : program;
  if (code == kShort || (!code && !OnlyOldOrPatch(contents, now, patchFrom, patchMissing))) {
    if (patchMissing)
      return Report(Recovery::Changed, "An interrupted patch of this file can only be checked with " +
                                           rtl::FileNamePart(patchFrom) + kept);
    return Report(Recovery::Changed, "This file was changed after a patch of it was cut off" + kept);
  }
  if (!code) code = PutBack(file, contents);
  if (code)
    return Report(Recovery::Failed,
                  "An interrupted patch of this file could not be undone (" + rtl::IoErrorText(code) + ")" + kept);
  file.Close();
  journal.DeleteAndClose(path);
  return Report(Recovery::Undone, kUndone);
}

bool JournalBeside(const std::string& target) {
  const std::string path = JournalPathOf(target);
  const int64_t size = rtl::FileSizeOf(path);
  if (size < 0 || static_cast<uint64_t>(size) > kLargest) return false;
  try {
    const std::string bytes = rtl::ReadWholeFile(path);
    JournalContents contents;
    return DecodeJournal(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), contents) == JournalKind::Valid;
  } catch (const rtl::IoError&) {
    return false;
  }
}

}  // namespace patch
