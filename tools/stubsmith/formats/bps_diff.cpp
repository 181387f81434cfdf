#include "tools/stubsmith/formats/bps_diff.h"

#include <algorithm>
#include <cstring>

#include "patch/bps/bps_format.h"
#include "patch/file_check.h"
#include "tools/stubsmith/formats/suffix_array.h"
#include "tools/stubsmith/formats/wording.h"

namespace stubsmith {
namespace {

using patch::bps::Action;

size_t NumberSize(uint64_t v) {
  uint8_t out[10];
  return patch::bps::EncodeNumber(v, out);
}

void PutNumber(Bytes& out, uint64_t v) {
  uint8_t b[10];
  out.insert(out.end(), b, b + patch::bps::EncodeNumber(v, b));
}

uint64_t Signed(int64_t d) { return d < 0 ? (static_cast<uint64_t>(-d) << 1) | 1 : static_cast<uint64_t>(d) << 1; }

// How many bytes from a and b agree, up to limit; eight at a time.
size_t MatchLength(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<size_t>(__builtin_ctzll(x ^ y) >> 3);  // little-endian loads
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

struct Choice {
  Action kind = Action::TargetRead;
  size_t length = 0;
  size_t from = 0;   // copies: where in the original (SourceCopy) or the modified file (TargetCopy)
  int64_t gain = 0;  // bytes saved against writing them as data
};

// Everything the parse needs: the two files side by side, and for each
// position of the modified file its neighbours in suffix order among the
// positions before it, which hold its longest earlier match.
class Matcher {
 public:
  Matcher(const uint8_t* text, size_t sourceSize, size_t size)
      : x_(text), s_(sourceSize), n_(size), prev_(size - sourceSize, -1), next_(size - sourceSize, -1) {
    std::vector<int32_t> sa;
    SuffixArray(ByteSpan(text, size), sa);
    std::vector<int32_t> stack;
    for (const int32_t at : sa) {
      while (!stack.empty() && stack.back() > at) {
        if (static_cast<size_t>(stack.back()) >= s_) next_[stack.back() - s_] = at;
        stack.pop_back();
      }
      if (static_cast<size_t>(at) >= s_) prev_[at - s_] = stack.empty() ? -1 : stack.back();
      stack.push_back(at);
    }
  }

  // The best action at offset o of the modified file.
  Choice Best(size_t o, size_t sourceAt, size_t targetAt) const {
    const uint8_t* here = x_ + s_ + o;
    const size_t left = n_ - s_ - o;
    Choice best;
    auto consider = [&](Action kind, size_t length, size_t from, size_t cost) {
      const int64_t gain = static_cast<int64_t>(length) - static_cast<int64_t>(cost);
      if (length > 0 && gain > best.gain) best = {kind, length, from, gain};
    };
    auto command = [](size_t length) { return NumberSize((uint64_t{length} - 1) << 2); };
    if (o < s_) {
      const size_t length = MatchLength(x_ + o, here, std::min(left, s_ - o));
      consider(Action::SourceRead, length, o, command(length));
    }
    if (sourceAt < s_) {
      const size_t length = MatchLength(x_ + sourceAt, here, std::min(left, s_ - sourceAt));
      consider(Action::SourceCopy, length, sourceAt, command(length) + 1);
    }
    if (targetAt < o) {
      const size_t length = MatchLength(x_ + s_ + targetAt, here, left);
      consider(Action::TargetCopy, length, targetAt, command(length) + 1);
    }
    for (const int32_t j : {prev_[o], next_[o]}) {
      if (j < 0) continue;
      const size_t at = static_cast<size_t>(j);
      if (at < s_) {
        const size_t length = MatchLength(x_ + at, here, std::min(left, s_ - at));
        consider(Action::SourceCopy, length, at,
                 command(length) + NumberSize(Signed(static_cast<int64_t>(at) - static_cast<int64_t>(sourceAt))));
      } else {
        const size_t from = at - s_;
        const size_t length = MatchLength(x_ + at, here, left);
        consider(Action::TargetCopy, length, from,
                 command(length) + NumberSize(Signed(static_cast<int64_t>(from) - static_cast<int64_t>(targetAt))));
      }
    }
    return best;
  }

 private:
  const uint8_t* x_;
  size_t s_, n_;
  std::vector<int32_t> prev_, next_;
};

class Emitter {
 public:
  explicit Emitter(Bytes& out, const uint8_t* target) : out_(out), target_(target) {}
  void Literal(size_t o) {
    if (!pending_) literalAt_ = o, pending_ = true;
  }
  void Flush(size_t o) {
    if (!pending_) return;
    PutNumber(out_, ((uint64_t{o - literalAt_} - 1) << 2) | static_cast<uint64_t>(Action::TargetRead));
    out_.insert(out_.end(), target_ + literalAt_, target_ + o);
    pending_ = false;
  }
  void Copy(const Choice& c, size_t& sourceAt, size_t& targetAt) {
    PutNumber(out_, ((uint64_t{c.length} - 1) << 2) | static_cast<uint64_t>(c.kind));
    if (c.kind == Action::SourceCopy) {
      PutNumber(out_, Signed(static_cast<int64_t>(c.from) - static_cast<int64_t>(sourceAt)));
      sourceAt = c.from + c.length;
    } else if (c.kind == Action::TargetCopy) {
      PutNumber(out_, Signed(static_cast<int64_t>(c.from) - static_cast<int64_t>(targetAt)));
      targetAt = c.from + c.length;
    }
  }

 private:
  Bytes& out_;
  const uint8_t* target_;
  size_t literalAt_ = 0;
  bool pending_ = false;
};

void PutLe32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

size_t MaxBpsPair() {
  // A 32-bit process has 2 GiB, in pieces: the suffix array alone is one
  // block of four bytes per byte.
  return sizeof(void*) < 8 ? size_t{96} << 20 : kMaxSuffixText;
}

bool DiffBps(ByteSpan original, ByteSpan modified, Bytes& patch, std::string& error) {
  const size_t total = original.size() + modified.size();
  if (original.size() > MaxBpsPair() || modified.size() > MaxBpsPair() - original.size()) {
    error = "the two files are " + Count(total, "byte", "bytes") + " together; this stubsmith makes BPS patches of " +
            "files of up to " + std::to_string(MaxBpsPair() >> 20) + " MiB together" +
            (sizeof(void*) < 8 ? " (a 64-bit build takes larger ones)" : "");
    return false;
  }
  Bytes both(original.begin(), original.end());
  both.insert(both.end(), modified.begin(), modified.end());
  const size_t s = original.size(), t = modified.size();
  patch.assign(patch::bps::kMagic, patch::bps::kMagic + patch::bps::kMagicSize);
  PutNumber(patch, s);
  PutNumber(patch, t);
  PutNumber(patch, 0);  // no metadata
  {
    const Matcher matcher(both.data(), s, both.size());
    Emitter emit(patch, both.data() + s);
    size_t sourceAt = 0, targetAt = 0;
    for (size_t o = 0; o < t;) {
      Choice c = matcher.Best(o, sourceAt, targetAt);
      // A match worth less than the data it replaces, or one that the next
      // position beats by more than the byte it gives up, waits.
      if (c.gain >= 2 && o + 1 < t) {
        const Choice later = matcher.Best(o + 1, sourceAt, targetAt);
        if (later.gain > c.gain + 1) c.gain = 0;
      }
      if (c.gain < 2) {
        emit.Literal(o++);
        continue;
      }
      emit.Flush(o);
      emit.Copy(c, sourceAt, targetAt);
      o += c.length;
    }
    emit.Flush(t);
  }
  patch::Crc32 crc;
  crc.Update(original.data(), original.size());
  PutLe32(patch, crc.Value());
  patch::Crc32 result;
  result.Update(modified.data(), modified.size());
  PutLe32(patch, result.Value());
  patch::Crc32 whole;
  whole.Update(patch.data(), patch.size());
  PutLe32(patch, whole.Value());
  return true;
}

}  // namespace stubsmith
