// The undo journal. Its header and ranges are laid out in memory
// (JournalImage); the old bytes go from the target to the journal's file in
// chunks, so that a pass over 16 MiB of records needs 2 MiB of memory for
// them, not 16 (fresh memory costs more than the copy: runtime/file.cpp,
// rule 6). patcher.exe carries this code, so it is written for size: fields
// read in place, no containers.
#include "patch/undo_journal.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "patch/locator.h"
#include "runtime/io.h"

namespace patch {
namespace {

// The ranges are stored as ByteRange is held in memory.
static_assert(std::endian::native == std::endian::little && sizeof(ByteRange) == 8);

constexpr uint8_t kMagic[8] = {'p', 'u', 'n', 'd', 'o', 0x1A, '\r', '\n'};
constexpr uint32_t kVersion = 1;
constexpr size_t kFixed = 80;
constexpr size_t kSumSize = 8;
// Larger than any journal this program writes: a bigger file is not ours.
constexpr uint64_t kLargest = uint64_t{256} << 20;
constexpr int kShort = static_cast<int>(rtl::IoCode::EndOfFile);
// The old bytes move in chunks of this size; ranges close together go
// through one read or write of the span that holds them (a gap costs less
// to carry than a call, cf. runtime/file.cpp).
constexpr uint32_t kChunk = 1024 * 1024;
constexpr uint32_t kSpanGap = 16 * 1024;

size_t Padded(size_t n) { return (n + 7) & ~size_t{7}; }

// The checksum: four lanes of 32-bit words (patcher.exe is a 32-bit
// program), so that the multiplies overlap (16 MiB in a few milliseconds),
// each word mixed into the lane its place gives; spoilt by any cut-off or
// overwritten tail. It need not stand up to anyone forging it. Fed in
// pieces whose lengths are multiples of 8, but for the last.
class Sum {
 public:
  [[gnu::noinline]] void Add(const uint8_t* data, size_t size) {
    size_t at = 0;
    for (; at + 4 <= size; at += 4, ++words_) {
      uint32_t word;
      std::memcpy(&word, data + at, 4);
      uint32_t& lane = lanes_[words_ & 3];
      lane = std::rotl(lane ^ word, 13) * 0x9E3779B1u;
    }
    for (; at < size; ++at) lanes_[0] = std::rotl(lanes_[0] ^ data[at], 13) * 0x9E3779B1u;
  }
  uint64_t Value(size_t size) const {
    uint64_t sum = 0x9E3779B97F4A7C15ull ^ size;
    for (uint32_t lane : lanes_) sum = (sum ^ lane) * 0x100000001B3ull;
    return sum;
  }

 private:
  uint32_t lanes_[4] = {1, 2, 3, 4};
  uint32_t words_ = 0;
};

uint64_t Get(const uint8_t* at, int bytes) {
  uint64_t value = 0;
  std::memcpy(&value, at, bytes);
  return value;
}

void Put(uint8_t* at, uint64_t value, int bytes) { std::memcpy(at, &value, bytes); }

// The old bytes of the ranges, one after the other, on their way into the
// journal's file from at on: gathered a chunk at a time, summed, written,
// and the device started on each chunk at once, so that the flush before
// the target's first change has little left to wait for.
class OldBytesOut {
 public:
  OldBytesOut(rtl::PlainFile& file, uint64_t at, Sum& sum, uint8_t* staging)
      : file_(file), at_(at), sum_(sum), staging_(staging) {}
  int Put(const uint8_t* data, size_t size) {
    while (size != 0) {
      const size_t n = std::min<size_t>(size, kChunk - fill_);
      std::memcpy(staging_ + fill_, data, n);
      data += n, size -= n, fill_ += n;
      if (fill_ == kChunk)
        if (int code = Flush()) return code;
    }
    return 0;
  }
  int Flush() {
    sum_.Add(staging_, fill_);
    const int code = file_.WriteAt(at_, staging_, fill_);
    if (!code) file_.StartFlush(at_, at_ + fill_);
    at_ += fill_, fill_ = 0;
    return code;
  }
  uint64_t End() const { return at_; }

 private:
  rtl::PlainFile& file_;
  uint64_t at_;
  Sum& sum_;
  uint8_t* staging_;
  size_t fill_ = 0;
};

enum class Move {
  Save,     // the file's bytes in the ranges to the old bytes
  Restore,  // the old bytes back into the file
  Look,     // the file's bytes into now, at their offsets
};

// Ranges are taken in groups that lie close together, each through the
// span that holds it, in pieces of at most a chunk; between the ranges of a
// group the file's own bytes go back as they are. Save puts the old bytes
// to out, Restore takes them from in (a journal read whole), Look reads the
// file's bytes into now at their offsets.
int MoveRanges(rtl::PlainFile& file, const JournalImage& image, Move move, OldBytesOut* out, const uint8_t* in,
               uint8_t* now) {
  const std::unique_ptr<uint8_t[]> span(move == Move::Look ? nullptr : new uint8_t[kChunk]);
  const size_t count = image.RangeCount();
  for (size_t i = 0; i < count;) {
    const ByteRange first = image.Range(i);
    uint32_t to = first.to;
    size_t j = i + 1;
    for (; j < count; ++j) {
      const ByteRange next = image.Range(j);
      if (next.from - to >= kSpanGap || next.to - first.from > kChunk) break;
      to = next.to;
    }
    // A group of one range longer than a chunk goes a chunk at a time.
    for (uint32_t from = first.from; from < to;) {
      const uint32_t end = j - i == 1 ? std::min(to, from + kChunk) : to;
      uint8_t* bytes = move == Move::Look ? now + from : span.get();
      size_t done = end - from;
      int code = 0;
      if (move != Move::Restore || j - i > 1) code = file.ReadAt(from, bytes, end - from, done);
      if (!code && done != end - from) code = kShort;
      for (size_t k = i; k < j && !code && move != Move::Look; ++k) {
        const ByteRange range = image.Range(k);
        const uint32_t lo = std::max(range.from, from), hi = std::min(range.to, end);
        if (move == Move::Save) {
          code = out->Put(bytes + (lo - from), hi - lo);
        } else {
          std::memcpy(bytes + (lo - from), in, hi - lo);
          in += hi - lo;
        }
      }
      if (!code && move == Move::Restore) code = file.WriteAt(from, bytes, end - from);
      if (code) return code;
      from = end;
    }
    i = j;
  }
  return 0;
}

// Bytes and size as the journal has them (a journal read whole), then flushed.
int PutBack(rtl::PlainFile& target, const JournalImage& image) {
  int code = MoveRanges(target, image, Move::Restore, nullptr, image.Old(), nullptr);
  if (!code) code = target.SetSize(image.Identity().size);
  if (!code) code = target.Flush();
  return code;
}

// A journal's file read whole into image and judged; a torn one removed.
JournalImage::Kind ReadWhole(rtl::PlainFile& file, const std::string& path, JournalImage& image) {
  uint64_t size = 0;
  size_t done = 0;
  if (file.Size(size) || size > kLargest ||
      file.ReadAt(0, image.Space(static_cast<size_t>(size)), static_cast<size_t>(size), done) || done != size)
    return JournalImage::Kind::NotOurs;
  const JournalImage::Kind kind = image.Judge();
  // Cut off while it was written, before the target's first byte changed.
  if (kind == JournalImage::Kind::Torn) file.DeleteAndClose(path);
  return kind;
}

}  // namespace

std::string JournalPathOf(const std::string& target) { return target + "_undo"; }

// The bits of every offset a record can reach, from calloc: the system
// gives a block that large as zero pages, so only the words marked cost.
constexpr size_t kCoverageWords = (0xFFFFFF + 0xFFFF + 63) / 64;

Coverage::~Coverage() { std::free(bits_); }

void Coverage::Mark(uint32_t from, uint32_t to) {
  if (!bits_ && !(bits_ = static_cast<uint64_t*>(std::calloc(kCoverageWords, 8)))) throw std::bad_alloc();
  words_ = std::max<size_t>(words_, (to + 63) / 64);
  const size_t first = from / 64, last = (to - 1) / 64;
  const uint64_t head = ~uint64_t{0} << (from % 64), tail = ~uint64_t{0} >> (63 - (to - 1) % 64);
  if (first == last) {
    bits_[first] |= head & tail;
    return;
  }
  bits_[first] |= head;
  for (size_t w = first + 1; w < last; ++w) bits_[w] = ~uint64_t{0};
  bits_[last] |= tail;
}

// Where a run of set bits starts or ends, a word at a time: a bit that
// differs from the one below it.
size_t Coverage::Ranges(uint64_t below, ByteRange* out) const {
  const size_t words = std::min<uint64_t>(words_, (below + 63) / 64);
  size_t count = 0;
  uint64_t below1 = 0, start = 0;  // the bit below the word; where the open run starts
  for (size_t w = 0; w < words; ++w) {
    uint64_t word = bits_[w];
    if (w + 1 == words && w * 64 + 64 > below) word &= ~(~uint64_t{0} << (below % 64));  // nothing at or past below
    const uint64_t edges = word ^ ((word << 1) | below1);
    below1 = word >> 63;
    if (!out) {
      for (uint64_t starts = edges & word; starts != 0; starts &= starts - 1) ++count;
      continue;
    }
    for (uint64_t e = edges; e != 0; e &= e - 1) {
      const uint64_t at = w * 64 + std::countr_zero(e);
      if ((word >> (at % 64)) & 1)
        start = at;
      else
        out[count++] = {static_cast<uint32_t>(start), static_cast<uint32_t>(at)};
    }
  }
  if (out && below1) out[count++] = {static_cast<uint32_t>(start), static_cast<uint32_t>(words * 64)};
  return count;
}

void JournalImage::Make(const std::string& name, const std::string& program, const rtl::FileIdentity& identity,
                        const Coverage& coverage, bool withOld) {
  // Counted first, then laid out in place: one allocation.
  const size_t counted = coverage.Ranges(identity.size, nullptr);
  const size_t rangesAt = kFixed + Padded(name.size()) + Padded(program.size());
  bytes_.reset(new uint8_t[rangesAt + 8 * counted]);
  ByteRange* list = reinterpret_cast<ByteRange*>(bytes_.get() + rangesAt);
  const size_t ranges = coverage.Ranges(identity.size, list);
  uint64_t old = 0;
  for (size_t i = 0; i < ranges; ++i) old += list[i].to - list[i].from;
  const uint64_t length = rangesAt + 8 * ranges + old + kSumSize;
  size_ = rangesAt + 8 * ranges;
  if (withOld) {  // room for the old bytes and the checksum after the ranges
    std::unique_ptr<uint8_t[]> whole(new uint8_t[length]);
    std::memcpy(whole.get(), bytes_.get(), size_);
    bytes_ = std::move(whole);
    size_ = length;
  }
  uint8_t* b = bytes_.get();
  std::memset(b, 0, rangesAt);
  std::memcpy(b, kMagic, 8);
  Put(b + 8, kVersion, 4);
  Put(b + 12, length, 8);
  Put(b + 20, identity.volume, 8);
  Put(b + 28, identity.idHigh, 8);
  Put(b + 36, identity.idLow, 8);
  Put(b + 44, identity.size, 8);
  Put(b + 52, static_cast<uint64_t>(identity.writeTime), 8);
  Put(b + 60, ranges, 4);
  Put(b + 64, old, 8);
  Put(b + 72, name.size(), 4);
  Put(b + 76, program.size(), 4);
  std::memcpy(b + kFixed, name.data(), name.size());
  std::memcpy(b + kFixed + Padded(name.size()), program.data(), program.size());
}

void JournalImage::Seal() {
  Sum sum;
  sum.Add(bytes_.get(), size_ - kSumSize);
  Put(bytes_.get() + size_ - kSumSize, sum.Value(size_), 8);
}

uint8_t* JournalImage::Space(size_t size) {
  bytes_.reset(new uint8_t[size]);
  size_ = size;
  return bytes_.get();
}

JournalImage::Kind JournalImage::Judge() const {
  const uint8_t* b = bytes_.get();
  const size_t size = size_;
  if (size < sizeof kMagic || std::memcmp(b, kMagic, sizeof kMagic) != 0) return Kind::NotOurs;
  Sum sum;
  if (size >= kFixed + kSumSize) sum.Add(b, size - kSumSize);
  if (size < kFixed + kSumSize || Get(b + 12, 8) != size || Get(b + size - kSumSize, 8) != sum.Value(size))
    return Kind::Torn;
  // Whole as it was written: one of another version is not ours to read.
  if (Get(b + 8, 4) != kVersion) return Kind::NotOurs;
  const uint64_t ranges = RangeCount(), old = OldCount(), names = Padded(Get(b + 72, 4)) + Padded(Get(b + 76, 4));
  if (old > size || kFixed + names + 8 * ranges + old + kSumSize != size) return Kind::NotOurs;
  // Sorted, apart, not empty, inside the old size: as Make lays them out.
  const uint64_t oldSize = Get(b + 44, 8);
  uint64_t last = 0, total = 0;
  for (size_t i = 0; i < ranges; ++i) {
    const ByteRange range = Range(i);
    if (range.from < last || range.to <= range.from || range.to > oldSize) return Kind::NotOurs;
    last = range.to + 1;
    total += range.to - range.from;
  }
  return total == old ? Kind::Valid : Kind::NotOurs;
}

bool JournalImage::NameIs(const std::string& name) const {
  return Get(bytes_.get() + 72, 4) == name.size() && std::memcmp(bytes_.get() + kFixed, name.data(), name.size()) == 0;
}

rtl::FileIdentity JournalImage::Identity() const {
  rtl::FileIdentity identity;
  const uint8_t* b = bytes_.get();
  identity.volume = Get(b + 20, 8);
  identity.idHigh = Get(b + 28, 8);
  identity.idLow = Get(b + 36, 8);
  identity.size = Get(b + 44, 8);
  identity.writeTime = static_cast<int64_t>(Get(b + 52, 8));
  identity.regular = true;
  return identity;
}

std::string JournalImage::Name() const {
  return std::string(reinterpret_cast<const char*>(bytes_.get()) + kFixed, Get(bytes_.get() + 72, 4));
}

std::string JournalImage::Program() const {
  const uint8_t* b = bytes_.get();
  return std::string(reinterpret_cast<const char*>(b) + kFixed + Padded(Get(b + 72, 4)), Get(b + 76, 4));
}

uint32_t JournalImage::RangeCount() const { return static_cast<uint32_t>(Get(bytes_.get() + 60, 4)); }

ByteRange JournalImage::Range(size_t i) const {
  const uint8_t* b = bytes_.get();
  ByteRange range;
  std::memcpy(&range, b + RangesAt() + 8 * i, 8);
  return range;
}

uint64_t JournalImage::OldCount() const { return Get(bytes_.get() + 64, 8); }

size_t JournalImage::RangesAt() const {
  return kFixed + Padded(Get(bytes_.get() + 72, 4)) + Padded(Get(bytes_.get() + 76, 4));
}

uint8_t* JournalImage::Old() const { return bytes_.get() + RangesAt() + 8 * RangeCount(); }

void StopUnchanged(int code) {
  rtl::IoError error(code);
  error.AddLine(kUnchanged);
  throw error;
}

int RemoveStaleTemporary(const std::string& path) {
  if (!rtl::FileExists(path)) return 0;
  rtl::PlainFile stale;
  if (int code = stale.OpenHeld(path)) return code;  // kInUse: a live process is writing it
  return stale.DeleteAndClose(path);
}

// Written whole under a temporary name, flushed, and only then given its
// own: a journal is never seen under NAME_undo before it is complete, also
// after a power cut.
bool UndoJournal::Begin(const std::string& target, const std::string& program, const Coverage& coverage) {
  rtl::FileIdentity identity;
  int code = target_.OpenShared(target);
  if (!code) code = target_.Identity(identity);
  if (code) StopUnchanged(code);
  if (!identity.regular) return false;  // a device: nothing to put back, nor a folder to put it in
  // Bytes at or past the old size have no old value: the size puts them back.
  image_.Make(rtl::FileNamePart(target), program, identity, coverage, false);
  journalPath_ = JournalPathOf(target);
  const std::string partial = journalPath_ + kPartial;
  const std::unique_ptr<uint8_t[]> staging(new uint8_t[kChunk]);
  code = RemoveStaleTemporary(partial);
  if (!code) code = journal_.CreateHeld(partial);
  if (code == static_cast<int>(rtl::IoCode::AccessDenied)) return false;
  if (code) StopUnchanged(code);
  // Nothing below raises: a failure leaves the journal's file to be
  // removed, and the target as it was.
  Sum sum;
  sum.Add(image_.Bytes(), image_.Size());
  OldBytesOut out(journal_, image_.Size(), sum, staging.get());
  code = journal_.WriteAt(0, image_.Bytes(), image_.Size());
  if (!code) code = MoveRanges(target_, image_, Move::Save, &out, nullptr, nullptr);
  if (!code) code = out.Flush();
  uint8_t value[kSumSize];
  Put(value, sum.Value(out.End() + kSumSize), kSumSize);
  if (!code) code = journal_.WriteAt(out.End(), value, kSumSize);
  // Renamed before the flush: the file system then makes the data and the
  // name last in one commit (on ext4 the folder's flush after it costs
  // nothing), and the target is not touched before both are done. A
  // power cut in between leaves NAME_undo, torn or empty, beside a target
  // that was never touched.
  bool renamed = false;
  if (!code) renamed = (code = journal_.RenameHeld(partial, journalPath_)) == 0;
  if (!code && !journal_.IsOpen()) code = rtl::kInUse;  // renamed, but another process has it now
  if (!code) code = journal_.Flush();
  if (!code) code = rtl::FlushFolderOf(journalPath_);
  if (code) {
    // Made new above: ours, under whichever name it has now.
    const std::string& made = renamed ? journalPath_ : partial;
    if (journal_.IsOpen())
      journal_.DeleteAndClose(made);
    else
      rtl::DeleteFileAt(made);
    StopUnchanged(code);
  }
  return true;
}

void UndoJournal::Finish() noexcept {
  target_.Close();
  // Should this fail, the journal is replayed over the patched file the next
  // time it is chosen, which leaves it as it was before the pass: still
  // safe, and the pass is through all the same.
  try {
    journal_.DeleteAndClose(journalPath_);
  } catch (...) {
    journal_.Close();
  }
}

void UndoJournal::Abort(bool& changed, bool& kept) noexcept {
  const bool began = Active();
  if (RollBack()) changed = false;
  kept = began && changed;
  if (!began) return;
  try {
    throw;
  } catch (rtl::IoError& e) {
    e.AddLine(changed ? kPutBackLater : kUnchanged);
  } catch (...) {
  }
}

bool UndoJournal::RollBack() noexcept {
  if (!Active()) return false;
  int code = -1;
  try {
    // Read back whole: a failed pass is rare, and its speed no matter.
    JournalImage whole;
    if (ReadWhole(journal_, journalPath_, whole) == JournalImage::Kind::Valid) code = PutBack(target_, whole);
  } catch (...) {  // no memory for it: the journal stays
  }
  target_.Close();
  if (code) {
    journal_.Close();
    return false;
  }
  journal_.DeleteAndClose(journalPath_);
  return true;
}

namespace {

// Marks, in now's offsets, each byte that still needs explaining and holds
// what some record writes there as explained.
class PatchBytes : public RecordSink {
 public:
  PatchBytes(const uint8_t* now, uint8_t* pending, size_t size) : now_(now), pending_(pending), size_(size) {}
  void Take(uint32_t offset, const uint8_t* data, uint32_t length) override {
    for (size_t p = offset; p < size_ && p < offset + size_t{length}; ++p)
      if (pending_[p] && now_[p] == data[p - offset]) pending_[p] = 0;
  }

 private:
  const uint8_t* now_;
  uint8_t* pending_;
  size_t size_;
};

// Every record of the patch in program handed to sink; false when it
// cannot be read whole.
[[gnu::noinline]] bool ReadPatch(const std::string& program, RecordSink& sink) {
  try {
    rtl::File self;
    self.Open(program, rtl::File::Access::ReadOnly);
    const auto writes = FormatOf(LocateAnyPayload(self).format).writes;
    uint64_t reach;
    return writes && writes(self, reach, nullptr, &sink);
  } catch (const rtl::IoError&) {
    return false;
  }
}

// A recovery's files and the journal, held together so that one destructor
// lets go of all on every way out.
struct Recovering {
  std::string path;  // the journal's
  rtl::PlainFile journal, file;
  JournalImage image;
  std::unique_ptr<uint8_t[]> buffer;
  int code = 0;

  // The check before anything is put back: every byte of the ranges holds
  // its old value or one a record of the patch in program writes there.
  Recovery Check(const std::string& program) {
    const size_t count = image.RangeCount();
    const size_t size = count ? image.Range(count - 1).to : 0;
    // now and, after it, pending: one flag per offset.
    buffer.reset(new uint8_t[2 * size]());
    uint8_t *now = buffer.get(), *pending = now + size;
    if ((code = MoveRanges(file, image, Move::Look, nullptr, nullptr, now)) != 0)
      return code == kShort ? code = 0, Recovery::Changed : Recovery::Failed;
    const uint8_t* old = image.Old();
    bool any = false;
    for (size_t i = 0; i < count; ++i)
      for (uint32_t p = image.Range(i).from; p < image.Range(i).to; ++p) any |= (pending[p] = now[p] != *old++) != 0;
    if (!any) return Recovery::Undone;
    PatchBytes sink(now, pending, size);
    if (!ReadPatch(program, sink)) return Recovery::NoPatch;
    return std::find(pending, pending + size, 1) == pending + size ? Recovery::Undone : Recovery::Changed;
  }

  Recovery Run(const std::string& target, const std::string& program) {
    if (!rtl::FileExists(path)) return Recovery::None;
    code = journal.OpenHeld(path);
    if (code == rtl::kInUse) return Recovery::InUse;
    // A folder of that name, or a file that is not a journal of ours, is
    // none of our business; a torn one was cut off while it was written,
    // before the target's first byte changed.
    if (code || ReadWhole(journal, path, image) != JournalImage::Kind::Valid) return code = 0, Recovery::None;
    rtl::FileIdentity identity;
    code = file.OpenShared(target);
    if (!code) code = file.Identity(identity);
    if (code) return Recovery::Failed;
    if (!image.NameIs(rtl::FileNamePart(target)) || !identity.SameFile(image.Identity())) return Recovery::Foreign;
    const Recovery checked = Check(program.empty() ? image.Program() : program);
    if (checked != Recovery::Undone) return checked;
    if ((code = PutBack(file, image)) != 0) return Recovery::Failed;
    file.Close();
    journal.DeleteAndClose(path);
    return Recovery::Undone;
  }
};

}  // namespace

RecoveryReport RecoverTarget(const std::string& target, const std::string& program) {
  Recovering r;
  r.path = JournalPathOf(target);
  const Recovery result = r.Run(target, program);
  return {result, r.code};
}

Say SayOf(Recovery result) {
  static_assert(static_cast<int>(Say::RecoveryFailed) - static_cast<int>(Say::Undone) ==
                static_cast<int>(Recovery::Failed) - static_cast<int>(Recovery::Undone));
  if (result == Recovery::None) return Say::Nothing;
  return static_cast<Say>(static_cast<int>(Say::Undone) + static_cast<int>(result) -
                          static_cast<int>(Recovery::Undone));
}

JournalImage::Kind JournalBeside(const std::string& target) {
  const std::string path = JournalPathOf(target);
  const int64_t size = rtl::FileSizeOf(path);
  if (size < 0 || static_cast<uint64_t>(size) > kLargest) return JournalImage::Kind::NotOurs;
  try {
    const std::string read = rtl::ReadWholeFile(path);
    JournalImage image;
    std::memcpy(image.Space(read.size()), read.data(), read.size());
    return image.Judge();
  } catch (const rtl::IoError&) {
    return JournalImage::Kind::NotOurs;
  }
}

}  // namespace patch
