/*
 * Reads BPS patches, checks them and writes their target, with one walk serving both the check and
 * the writing. Walk parses header, sizes, metadata and actions from a PatchStream, tests each
 * range, and then hands the action to a Doer. Skipper only moves the stream past the data; Writer
 * builds the target in a buffer and passes it to the sink. CheckPatch walks with Skipper and can
 * then compare the source's size and CRC. ApplyPatch runs that check first and walks again from
 * the front with a Writer, so the patch must read the same both times.
 */
#include "patch/bps/bps_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "patch/file_check.h"

namespace patch::bps {
namespace {

constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

// The patch read from the front, with the CRC of everything consumed.
// Reads stop at limit (where the CRCs must start), so an action can never
// read into them.
class PatchStream {
 public:
  // The window is a single block, since the patch is read strictly forward. limit_ starts at 0, so
  // nothing can be read before Limit is called.
  PatchStream(ByteSource& patch, size_t window) : reader_(patch, window, window) {}

  uint64_t position() const { return position_; }
  void Limit(uint64_t limit) { limit_ = limit; }
  // Unsigned: limit_ must not be set below position_, or the difference wraps and every count
  // would seem to fit.
  uint64_t Left() const { return limit_ - position_; }

  bool Byte(uint8_t& b) {
    if (position_ >= limit_) return false;
    b = reader_.Byte(position_++);
    crc_.Update(&b, 1);
    return true;
  }
  // count bytes into out (or only through the CRC when out is null).
  bool Take(uint8_t* out, uint64_t count) {
    // Refused before anything is consumed, so position and CRC stay as they were.
    if (count > Left()) return false;
    uint8_t chunk[4096];
    while (count > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(count, sizeof chunk));
      uint8_t* to = out != nullptr ? out : chunk;
      reader_.Read(position_, to, n);
      crc_.Update(to, n);
      position_ += n, count -= n;
      if (out != nullptr) out += n;
    }
    return true;
  }
  // Seven bits per byte, lowest first; a set high bit marks the last byte. Each further byte also
  // adds its shift, so no value has two encodings. Example: 2C 81 gives 44, then 44 + 128 = 172,
  // then 172 + 1 * 128 = 300. value is set only on success.
  Fault Number(uint64_t& value) {
    uint64_t data = 0, shift = 1;
    for (;;) {
      uint8_t x = 0;
      if (!Byte(x)) return Fault::CutShort;
      const uint64_t part = x & 0x7F;
      // Dividing instead of multiplying keeps the test itself from overflowing.
      if (part != 0 && part > (kMaxU64 - data) / shift) return Fault::NumberTooLarge;
      data += part * shift;
      if (x & 0x80) break;
      // Shift can grow to 2^63, the tenth byte's weight; a tenth byte without the end mark is
      // refused here.
      if (shift > (kMaxU64 >> 7)) return Fault::NumberTooLarge;
      shift <<= 7;
      if (shift > kMaxU64 - data) return Fault::NumberTooLarge;
      data += shift;
    }
    value = data;
    return Fault::None;
  }
  uint32_t Crc() const { return crc_.Value(); }
  // The CRCs, read past the limit without feeding the patch CRC beyond the
  // first eight bytes (the patch CRC covers everything before itself).
  void Footer(Layout& layout) {
    uint8_t f[kFooterSize];
    reader_.Read(position_, f, kFooterSize);
    crc_.Update(f, 8);
    // Each byte is widened to uint32_t before its shift, so that << 24 does not run into the sign
    // bit of an int.
    auto le = [&](int at) {
      return uint32_t{f[at]} | uint32_t{f[at + 1]} << 8 | uint32_t{f[at + 2]} << 16 | uint32_t{f[at + 3]} << 24;
    };
    layout.sourceCrc = le(0), layout.targetCrc = le(4), layout.patchCrc = le(8);
    position_ += kFooterSize;
  }

 private:
  WindowedReader reader_;
  Crc32 crc_;
  uint64_t position_ = 0, limit_ = 0;
};

// What a walk does with the actions: the check only reads past their data,
// the apply writes them.
struct Doer {
  virtual ~Doer() = default;
  virtual void SourceRead(uint64_t at, uint64_t length) = 0;
  // The one action with data in the patch, hence the stream and a result: an implementation must
  // consume exactly length bytes, or the next action is read from the wrong place. The other calls
  // get ranges that Walk has already checked.
  virtual bool TargetRead(PatchStream& stream, uint64_t length) = 0;
  virtual void SourceCopy(uint64_t from, uint64_t length) = 0;
  virtual void TargetCopy(uint64_t from, uint64_t length) = 0;
};

// Takes the report by value and returns it, so the layout read up to the fault is kept.
Report Fails(Report r, Fault fault, uint64_t at) {
  r.fault = fault;
  r.at = at;
  return r;
}

// A relative move by a signed number (sign in the low bit), kept inside
// [0, size): false when it would leave it.
bool Move(uint64_t& offset, uint64_t number, uint64_t size) {
  // Example: number 5 is a step of 2 backward, so offset 10 becomes 8; number 4 would make it 12.
  const uint64_t step = number >> 1;
  if (number & 1) {
    if (step > offset) return false;
    offset -= step;
  } else {
    if (step >= size - offset) return false;  // offset < size holds on entry unless size is 0
    offset += step;
  }
  // Offset can equal size after a copy that ran to the source's end; a backward step of zero
  // (number 1) gets this far and is refused here.
  return offset < size;
}

// Positions and sizes come from the patch itself, so each is tested by subtracting from a bound
// known to be larger, never by adding, which could wrap. With a Writer, target bytes go out before
// the patch CRC is known.
Report Walk(PatchStream& s, uint64_t patchSize, bool untilEnd, Doer& doer) {
  Report r;
  Layout& l = r.layout;
  s.Limit(patchSize);
  uint8_t magic[kMagicSize];
  if (patchSize < kMagicSize || !s.Take(magic, kMagicSize) || std::memcmp(magic, kMagic, kMagicSize) != 0)
    return Fails(r, Fault::NoHeader, 0);
  // Guarantees that the limit set next is not below the four bytes already read, and that Footer
  // finds its twelve bytes.
  if (patchSize < kMagicSize + kFooterSize) return Fails(r, Fault::CutShort, patchSize);
  s.Limit(patchSize - kFooterSize);
  for (uint64_t* field : {&l.sourceSize, &l.targetSize, &l.metadataSize}) {
    const uint64_t at = s.position();
    if (Fault f = s.Number(*field); f != Fault::None) return Fails(r, f, at);
  }
  l.metadataAt = s.position();
  if (l.metadataSize > s.Left()) return Fails(r, Fault::MetadataPastEnd, l.metadataAt);
  // The metadata is skipped but still counts towards the patch CRC.
  s.Take(nullptr, l.metadataSize);
  l.actionsAt = s.position();
  uint64_t written = 0, sourceAt = 0, targetAt = 0;
  // There is no end mark: the actions stop when the target is complete, and an empty target has
  // none.
  while (written < l.targetSize) {
    const uint64_t at = s.position();
    uint64_t number = 0;
    if (Fault f = s.Number(number); f != Fault::None) return Fails(r, f, at);
    const auto kind = static_cast<Action>(number & 3);
    // Example: number 13 is binary 1101, so kind 1 (TargetRead) and length 3 + 1 = 4. A length is
    // at least 1, so each action brings the loop nearer its end.
    const uint64_t length = (number >> 2) + 1;
    if (length > l.targetSize - written) return Fails(r, Fault::PastTarget, at);
    switch (kind) {
      case Action::SourceRead:
        // A SourceRead takes the source bytes at the target's own position. The first test keeps
        // the subtraction from wrapping when the target is longer than the source.
        if (written >= l.sourceSize || length > l.sourceSize - written) return Fails(r, Fault::SourceReadOutside, at);
        doer.SourceRead(written, length);
        break;
      case Action::TargetRead:
        if (!doer.TargetRead(s, length)) return Fails(r, Fault::CutShort, at);
        break;
      case Action::SourceCopy: {
        uint64_t move = 0;
        if (Fault f = s.Number(move); f != Fault::None) return Fails(r, f, at);
        if (!Move(sourceAt, move, l.sourceSize) || length > l.sourceSize - sourceAt)
          return Fails(r, Fault::SourceCopyOutside, at);
        doer.SourceCopy(sourceAt, length);
        // The next SourceCopy moves relative to the end of this one, not to its start; targetAt
        // works likewise, on its own.
        sourceAt += length;
        break;
      }
      case Action::TargetCopy: {
        uint64_t move = 0;
        if (Fault f = s.Number(move); f != Fault::None) return Fails(r, f, at);
        // Only what is already written can be copied; the copy may then run
        // on into the bytes it writes itself.
        if (!Move(targetAt, move, written)) return Fails(r, Fault::TargetCopyOutside, at);
        doer.TargetCopy(targetAt, length);
        targetAt += length;
        break;
      }
    }
    ++l.actions[number & 3];
    l.bytes[number & 3] += length;
    written += length;
  }
  l.footerAt = s.position();
  s.Footer(l);
  l.end = s.position();
  // Tested before the CRC, so appended bytes are reported as such even if the patch is damaged
  // too.
  if (untilEnd && l.end != patchSize) return Fails(r, Fault::TrailingBytes, l.end);
  if (s.Crc() != l.patchCrc) return Fails(r, Fault::PatchCrc, l.end - 4);
  return r;
}

// The source and target copies have no data behind their numbers, so only TargetRead has bytes to
// move past.
struct Skipper final : Doer {
  void SourceRead(uint64_t, uint64_t) override {}
  bool TargetRead(PatchStream& stream, uint64_t length) override { return stream.Take(nullptr, length); }
  void SourceCopy(uint64_t, uint64_t) override {}
  void TargetCopy(uint64_t, uint64_t) override {}
};

// The target as it is written: the last bytes held for TargetCopy, the rest
// passed on to the sink (and read back from it for copies from further back).
class Writer final : public Doer {
 public:
  // size_ is at least 2, so size_ - 1 cannot wrap. keep_ stays below size_, so passing on always
  // frees a byte; otherwise Room could return 0 and the copy loops would never end.
  Writer(ByteSource& source, TargetSink& sink, const Windows& w, Progress* progress, uint64_t total)
      : source_(source, w.source, w.sourceBlock),
        sink_(sink),
        size_(std::max<size_t>(w.target, 2)),
        keep_(std::min(w.keep, size_ - 1)),
        held_(new uint8_t[size_]),
        progress_(progress),
        total_(total) {}

  void SourceRead(uint64_t at, uint64_t length) override { SourceCopy(at, length); }
  bool TargetRead(PatchStream& stream, uint64_t length) override {
    while (length > 0) {
      // Room may slide the buffer, so it must run before Used() gives the place to write.
      const size_t n = Room(length);
      if (!stream.Take(held_.get() + Used(), n)) return false;
      Wrote(n);
      length -= n;
    }
    return true;
  }
  void SourceCopy(uint64_t from, uint64_t length) override {
    while (length > 0) {
      const size_t n = Room(length);
      source_.Read(from, held_.get() + Used(), n);
      Wrote(n);
      from += n, length -= n;
    }
  }
  void TargetCopy(uint64_t from, uint64_t length) override {
    uint8_t chunk[4096];
    while (length > 0) {
      size_t n = Room(length);
      // Tested after Room, which may have moved heldAt_. Example of the overlap: if the target
      // ends in "ab", a copy of 5 from two bytes back writes "ababa"; memcpy or memmove would not
      // repeat like this.
      if (from >= heldAt_) {
        // Byte by byte, forward: a copy from just behind the end repeats
        // the bytes it has itself just written.
        uint8_t* to = held_.get() + Used();
        const uint8_t* at = held_.get() + (from - heldAt_);
        for (size_t k = 0; k < n; ++k) to[k] = at[k];
      } else {
        // Stops at heldAt_, so the sink is asked only for bytes it has been given; the next round
        // goes on from the held bytes.
        n = static_cast<size_t>(std::min<uint64_t>({n, sizeof chunk, heldAt_ - from}));
        sink_.ReadBack(from, chunk, n);
        std::memcpy(held_.get() + Used(), chunk, n);
      }
      Wrote(n);
      from += n, length -= n;
    }
  }
  // Room passes bytes on only when more are coming, so without this call the tail would never
  // reach the sink.
  void Finish() { PassOn(); }
  uint32_t Crc() const { return crc_.Value(); }

 private:
  size_t Used() const { return static_cast<size_t>(written_ - heldAt_); }
  // How much of length fits before the held bytes must be passed on.
  size_t Room(uint64_t length) {
    // With the default windows, a full 1 MiB is passed on, its last 256 KiB move to the front, and
    // 768 KiB are free. PassOn must come first, as it finds the new bytes through the old heldAt_.
    if (Used() == size_) {
      PassOn();
      // memmove, because the two ranges overlap when keep_ is more than half of size_.
      std::memmove(held_.get(), held_.get() + (size_ - keep_), keep_);
      heldAt_ = written_ - keep_;
    }
    return static_cast<size_t>(std::min<uint64_t>(length, size_ - Used()));
  }
  void Wrote(size_t n) {
    // The CRC comes before written_ moves, since Used() must still point at the start of the new
    // bytes.
    crc_.Update(held_.get() + Used(), n);
    written_ += n;
  }
  void PassOn() {
    // Skips the kept bytes that went out last time. An empty target comes here once, from Finish,
    // with nothing to append and a total of 0.
    const size_t from = static_cast<size_t>(passed_ - heldAt_);
    sink_.Append(held_.get() + from, Used() - from);
    passed_ = written_;
    if (progress_ != nullptr) progress_->Advance(written_, total_);
  }

  WindowedReader source_;
  TargetSink& sink_;
  // size_ must stay declared before keep_ and held_, which are initialised from it.
  size_t size_, keep_;
  std::unique_ptr<uint8_t[]> held_;  // target bytes [heldAt_, written_)
  // heldAt_ <= passed_ <= written_ holds throughout: no byte leaves the buffer before the sink has
  // it.
  uint64_t heldAt_ = 0, written_ = 0, passed_ = 0;
  Crc32 crc_;
  Progress* progress_;
  uint64_t total_;
};

Fault CheckSource(ByteSource& source, const Layout& l, size_t window, Progress* progress) {
  if (source.Size() != l.sourceSize) return Fault::WrongSourceSize;
  // A window of 0 would read nothing per round and never end.
  if (window == 0) window = 1;
  Crc32 crc;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[window]);
  for (uint64_t at = 0; at < l.sourceSize;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(window, l.sourceSize - at));
    source.ReadAt(at, buffer.get(), n);
    crc.Update(buffer.get(), n);
    at += n;
    if (progress != nullptr) progress->Advance(at, l.sourceSize);
  }
  return crc.Value() == l.sourceCrc ? Fault::None : Fault::SourceCrc;
}

}  // namespace

// A new Fault needs its line here, or it comes out as "unknown fault".
const char* FaultText(Fault fault) {
  switch (fault) {
    case Fault::None: return "no fault";
    case Fault::NoHeader: return "the patch has no BPS1 header";
    case Fault::CutShort: return "the patch is cut short";
    case Fault::NumberTooLarge: return "a number in the patch is too large";
    case Fault::MetadataPastEnd: return "the metadata runs past the end of the patch";
    case Fault::PastTarget: return "an action writes past the end of the target";
    case Fault::SourceReadOutside: return "a SourceRead reads past the end of the source";
    case Fault::SourceCopyOutside: return "a SourceCopy reads outside the source";
    case Fault::TargetCopyOutside: return "a TargetCopy reads outside what is written";
    case Fault::TrailingBytes: return "bytes follow the end of the patch";
    case Fault::PatchCrc: return "the patch is damaged: its CRC-32 does not match";
    case Fault::WrongSourceSize: return "the file is not of the size the patch was made for";
    case Fault::SourceCrc: return "the file is not the one the patch was made for: its CRC-32 does not match";
    case Fault::TargetCrc: return "the result's CRC-32 does not match the patch";
  }
  return "unknown fault";
}

bool HasHeader(std::span<const uint8_t> bytes) {
  // The size is tested first, so memcmp never reads past a short span.
  return bytes.size() >= kMagicSize && std::memcmp(bytes.data(), kMagic, kMagicSize) == 0;
}

Report CheckPatch(ByteSource& patch, ByteSource* source, bool untilEnd, Progress* progress, const Windows& windows) {
  PatchStream stream(patch, windows.patch);
  Skipper skipper;
  Report r = Walk(stream, patch.Size(), untilEnd, skipper);
  // The source is compared only after the patch passed, since the expected size and CRC come from
  // its layout.
  if (r.ok() && source != nullptr) {
    r.fault = CheckSource(*source, r.layout, std::min<size_t>(windows.source, 256 << 10), progress);
    r.at = 0;
  }
  return r;
}

Report ApplyPatch(ByteSource& patch, ByteSource& source, TargetSink& sink, bool untilEnd, Progress* progress,
                  const Windows& windows) {
  Report r = CheckPatch(patch, &source, untilEnd, progress, windows);
  if (!r.ok()) return r;
  // A fresh stream, because position and CRC of the first walk have run to the patch's end.
  PatchStream stream(patch, windows.patch);
  Writer writer(source, sink, windows, progress, r.layout.targetSize);
  r = Walk(stream, patch.Size(), untilEnd, writer);
  // The check passed, so only a patch that changed under us fails here.
  if (!r.ok()) return r;
  writer.Finish();
  // The footer's last twelve bytes are source, target and patch CRC, so the target's lies at end -
  // 8.
  if (writer.Crc() != r.layout.targetCrc) r.fault = Fault::TargetCrc, r.at = r.layout.end - 8;
  return r;
}

// The inverse of PatchStream::Number. Example: 128 leaves low bits 0 and value 1, writes 00,
// lowers value to 0 and ends with 80.
size_t EncodeNumber(uint64_t value, uint8_t out[10]) {
  size_t n = 0;
  for (;;) {
    const uint8_t low = value & 0x7F;
    value >>= 7;
    if (value == 0) {
      out[n++] = 0x80 | low;
      return n;
    }
    out[n++] = low;
    // Takes back the shift that Number adds for each further byte; value is not 0 here, so it
    // cannot wrap.
    --value;
  }
}

}  // namespace patch::bps
