// The undo journal. The whole file is laid out in memory (JournalImage) and
// written in one call: an IPS patch reaches at most 16 MiB + 64 KiB, so its
// old bytes are at most that. patcher.exe carries this code, so it is
// written for size: one buffer, fields read in place, no containers.
#include "patch/undo_journal.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

uint64_t Get(const uint8_t* at, int bytes) {
  uint64_t value = 0;
  std::memcpy(&value, at, bytes);
  return value;
}

void Put(uint8_t* at, uint64_t value, int bytes) { std::memcpy(at, &value, bytes); }

// Ranges close together go through one read or write of the span that
// holds them; a gap costs less to carry than a call (cf. runtime/file.cpp).
constexpr uint32_t kSpanGap = 16 * 1024;
constexpr uint32_t kSpanMost = 1024 * 1024;

enum class Move {
  Save,     // the file's bytes in the ranges into the journal's old bytes
  Restore,  // the old bytes back into the file
  Look,     // the file's bytes into now, at their offsets
};

// Ranges are taken in groups that lie close together; a group of one goes
// straight between the file and where its bytes belong, a larger one
// through its span (between its ranges, the file's own bytes go back as
// they are).
int MoveRanges(rtl::PlainFile& file, const JournalImage& image, Move move, uint8_t* now) {
  const std::unique_ptr<uint8_t[]> span(new uint8_t[kSpanMost]);
  const size_t count = image.RangeCount();
  uint8_t* old = image.Old();
  for (size_t i = 0; i < count;) {
    const ByteRange first = image.Range(i);
    uint32_t to = first.to;
    size_t j = i + 1;
    for (; j < count; ++j) {
      const ByteRange next = image.Range(j);
      if (next.from - to >= kSpanGap || next.to - first.from > kSpanMost) break;
      to = next.to;
    }
    const size_t length = to - first.from;
    uint8_t* bytes = move == Move::Look ? now + first.from : j - i == 1 ? old : span.get();
    size_t done = length;
    int code = 0;
    if (move != Move::Restore || bytes == span.get()) code = file.ReadAt(first.from, bytes, length, done);
    if (code) return code;
    if (done != length) return kShort;
    for (; i < j; ++i) {
      const ByteRange range = image.Range(i);
      uint8_t* at = bytes + (range.from - first.from);
      if (bytes == span.get())
        move == Move::Save ? std::memcpy(old, at, range.to - range.from) : std::memcpy(at, old, range.to - range.from);
      old += range.to - range.from;
    }
    if (move == Move::Restore && (code = file.WriteAt(first.from, bytes, length)) != 0) return code;
  }
  return 0;
}

// Bytes, size and last-write time as the journal has them, then flushed.
int PutBack(rtl::PlainFile& target, const JournalImage& image) {
  const rtl::FileIdentity old = image.Identity();
  int code = MoveRanges(target, image, Move::Restore, nullptr);
  if (!code) code = target.SetSize(old.size);
  if (!code) code = target.Flush();
  if (!code) target.SetWriteTime(old.writeTime);  // only a courtesy: the bytes are back
  return code;
}

}  // namespace

std::string JournalPathOf(const std::string& target) { return target + "_undo"; }

void Coverage::Mark(uint32_t from, uint32_t to) {
  if (words_ * 64 < to) {  // grows as records reach further
    const size_t words = (to + 63) / 64 + words_ / 2;
    uint64_t* bits = new uint64_t[words]();
    if (words_) std::memcpy(bits, bits_, words_ * 8);
    delete[] bits_;
    bits_ = bits;
    words_ = words;
  }
  for (; from < to && from % 64 != 0; ++from) bits_[from / 64] |= uint64_t{1} << (from % 64);
  for (; from < to && to - from >= 64; from += 64) bits_[from / 64] = ~uint64_t{0};
  for (; from < to; ++from) bits_[from / 64] |= uint64_t{1} << (from % 64);
}

size_t Coverage::Ranges(uint64_t below, ByteRange* out) const {
  const uint64_t end = std::min<uint64_t>(below, words_ * 64);
  // The next byte from on whose bit is set (or clear), a word at a time.
  const auto next = [&](uint64_t from, bool set) {
    while (from < end) {
      const uint64_t word = (set ? bits_[from / 64] : ~bits_[from / 64]) >> (from % 64);
      if (word) return std::min<uint64_t>(end, from + std::countr_zero(word));
      from = (from / 64 + 1) * 64;
    }
    return end;
  };
  size_t count = 0;
  for (uint64_t from = next(0, true); from < end; ++count) {
    const uint64_t to = next(from, false);
    if (out) out[count] = {static_cast<uint32_t>(from), static_cast<uint32_t>(to)};
    from = next(to, true);
  }
  return count;
}

void JournalImage::Make(const std::string& name, const std::string& program, const rtl::FileIdentity& identity,
                        const Coverage& coverage) {
  const size_t ranges = coverage.Ranges(identity.size, nullptr);
  const size_t rangesAt = kFixed + name.size() + program.size();
  std::unique_ptr<ByteRange[]> list(new ByteRange[ranges]);
  coverage.Ranges(identity.size, list.get());
  uint64_t old = 0;
  for (size_t i = 0; i < ranges; ++i) old += list[i].to - list[i].from;
  size_ = rangesAt + 8 * ranges + old + kSumSize;
  bytes_.reset(new uint8_t[size_]);
  uint8_t* b = bytes_.get();
  std::memcpy(b, kMagic, 8);
  Put(b + 8, kVersion, 4);
  Put(b + 12, size_, 8);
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
  std::memcpy(b + kFixed + name.size(), program.data(), program.size());
  std::memcpy(b + rangesAt, list.get(), 8 * ranges);
}

void JournalImage::Seal() { Put(bytes_.get() + size_ - kSumSize, JournalSum(bytes_.get(), size_ - kSumSize), 8); }

uint8_t* JournalImage::Space(size_t size) {
  bytes_.reset(new uint8_t[size]);
  size_ = size;
  return bytes_.get();
}

JournalImage::Kind JournalImage::Judge() const {
  const uint8_t* b = bytes_.get();
  const size_t size = size_;
  if (size < sizeof kMagic || std::memcmp(b, kMagic, sizeof kMagic) != 0) return Kind::NotOurs;
  if (size < kFixed + kSumSize || Get(b + 12, 8) != size ||
      Get(b + size - kSumSize, 8) != JournalSum(b, size - kSumSize))
    return Kind::Torn;
  // Whole as it was written: one of another version is not ours to read.
  if (Get(b + 8, 4) != kVersion) return Kind::NotOurs;
  const uint64_t ranges = RangeCount(), old = OldCount(), names = Get(b + 72, 4) + Get(b + 76, 4);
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
  return std::string(reinterpret_cast<const char*>(b) + kFixed + Get(b + 72, 4), Get(b + 76, 4));
}

uint32_t JournalImage::RangeCount() const { return static_cast<uint32_t>(Get(bytes_.get() + 60, 4)); }

ByteRange JournalImage::Range(size_t i) const {
  const uint8_t* b = bytes_.get();
  ByteRange range;
  std::memcpy(&range, b + kFixed + Get(b + 72, 4) + Get(b + 76, 4) + 8 * i, 8);
  return range;
}

uint64_t JournalImage::OldCount() const { return Get(bytes_.get() + 64, 8); }

uint8_t* JournalImage::Old() const {
  const uint8_t* b = bytes_.get();
  return bytes_.get() + kFixed + Get(b + 72, 4) + Get(b + 76, 4) + 8 * RangeCount();
}

namespace {

[[noreturn]] void StopUnchanged(int code) {
  rtl::IoError error(code);
  error.AddLine(kUnchanged);
  throw error;
}

}  // namespace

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
  image_.Make(rtl::FileNamePart(target), program, identity, coverage);
  if ((code = MoveRanges(target_, image_, Move::Save, nullptr)) != 0) StopUnchanged(code);
  image_.Seal();
  journalPath_ = JournalPathOf(target);
  const std::string partial = journalPath_ + kPartial;
  code = RemoveStaleTemporary(partial);
  if (!code) code = journal_.CreateHeld(partial);
  if (code == static_cast<int>(rtl::IoCode::AccessDenied)) return false;
  if (code) StopUnchanged(code);
  bool renamed = false;
  try {
    code = journal_.WriteAt(0, image_.Bytes(), image_.Size());
    if (!code) code = journal_.Flush();
    if (!code) renamed = (code = journal_.RenameHeld(partial, journalPath_)) == 0;
    if (!code) code = rtl::FlushFolderOf(journalPath_);
  } catch (...) {
    journal_.DeleteAndClose(renamed ? journalPath_ : partial);  // made new above: ours
    throw;
  }
  if (code) {
    journal_.DeleteAndClose(renamed ? journalPath_ : partial);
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
  const int code = PutBack(target_, image_);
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
    LocatePayload(self);
    uint64_t reach;
    return MeasureRecords(self, reach, nullptr, &sink);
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
    if ((code = MoveRanges(file, image, Move::Look, now)) != 0)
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
    uint64_t size = 0;
    size_t done = 0;
    if (code || journal.Size(size) || size > kLargest ||
        journal.ReadAt(0, image.Space(static_cast<size_t>(size)), static_cast<size_t>(size), done) || done != size)
      return code = 0, Recovery::None;
    const JournalImage::Kind kind = image.Judge();
    if (kind == JournalImage::Kind::Torn) journal.DeleteAndClose(path);
    if (kind != JournalImage::Kind::Valid) return Recovery::None;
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
  RecoveryReport report;
  report.result = r.Run(target, program);
  const char* why = "";
  switch (report.result) {
    case Recovery::None: return report;
    case Recovery::Undone: report.text = kUndone; return report;
    case Recovery::InUse: report.text = "This file is being patched by another program."; return report;
    case Recovery::Foreign: why = "The undo journal beside this file belongs to another file"; break;
    case Recovery::Changed: why = "This file was changed after a patch of it was cut off"; break;
    case Recovery::NoPatch: why = "This file's interrupted patch cannot be checked without its patch program"; break;
    case Recovery::Failed: why = "An interrupted patch of this file could not be undone: "; break;
  }
  report.text = why;
  if (r.code) report.text += rtl::IoErrorText(r.code);
  report.text += "; ";
  report.text += rtl::FileNamePart(r.path);
  report.text += " is kept.";
  return report;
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
