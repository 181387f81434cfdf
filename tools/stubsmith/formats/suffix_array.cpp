#include "tools/stubsmith/formats/suffix_array.h"

#include <algorithm>

namespace stubsmith {
namespace {

// The type of each position, one bit each: S (set) when its suffix is
// smaller than the next one, L when larger. The virtual sentinel past the
// end is the smallest, so the last position is L.
class Types {
 public:
  explicit Types(size_t n) : bits_((n + 7) / 8, 0) {}
  bool S(size_t i) const { return bits_[i >> 3] >> (i & 7) & 1; }
  void SetS(size_t i) { bits_[i >> 3] |= static_cast<uint8_t>(1u << (i & 7)); }
  // The leftmost S of a run: an S position after an L one.
  bool Lms(size_t i) const { return i > 0 && S(i) && !S(i - 1); }

 private:
  std::vector<uint8_t> bits_;
};

// sa[from, to) to -1 (a loop: the library's fill made the compiler warn of
// a negative size it cannot rule out).
void Clear(int32_t* sa, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) sa[i] = -1;
}

template <class Char>
Types Classify(const Char* s, int32_t n) {
  Types t(static_cast<size_t>(n));
  for (int32_t i = n - 2; i >= 0; --i)
    if (s[i] < s[i + 1] || (s[i] == s[i + 1] && t.S(static_cast<size_t>(i + 1)))) t.SetS(static_cast<size_t>(i));
  return t;
}

// Bucket heads (ends = false) or one past the bucket ends, by character.
void Buckets(const std::vector<int32_t>& count, std::vector<int32_t>& bucket, bool ends) {
  int32_t sum = 0;
  for (size_t c = 0; c < count.size(); ++c) {
    sum += count[c];
    bucket[c] = ends ? sum : sum - count[c];
  }
}

// From the LMS positions placed at their buckets' ends, the L positions
// (left to right) and then the S positions (right to left) take their places.
template <class Char>
void Induce(const Char* s, int32_t* sa, int32_t n, const Types& t, std::vector<int32_t>& count,
            std::vector<int32_t>& bucket) {
  Buckets(count, bucket, false);
  // The suffix before the sentinel comes first of the L ones in its bucket.
  sa[bucket[static_cast<size_t>(s[n - 1])]++] = n - 1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = sa[i] - 1;
    if (j >= 0 && !t.S(static_cast<size_t>(j))) sa[bucket[static_cast<size_t>(s[j])]++] = j;
  }
  Buckets(count, bucket, true);
  for (int32_t i = n - 1; i >= 0; --i) {
    const int32_t j = sa[i] - 1;
    if (j >= 0 && t.S(static_cast<size_t>(j))) sa[--bucket[static_cast<size_t>(s[j])]] = j;
  }
}

// Whether the LMS substrings at a and b (each up to and including the next
// LMS position) are equal in characters and types.
template <class Char>
bool SameLms(const Char* s, int32_t n, const Types& t, int32_t a, int32_t b) {
  for (int32_t k = 0;; ++k) {
    const bool endA = a + k == n, endB = b + k == n;
    if (endA || endB) return false;  // only one suffix reaches the sentinel
    if (s[a + k] != s[b + k] || t.S(static_cast<size_t>(a + k)) != t.S(static_cast<size_t>(b + k))) return false;
    if (k > 0 && (t.Lms(static_cast<size_t>(a + k)) || t.Lms(static_cast<size_t>(b + k))))
      return t.Lms(static_cast<size_t>(a + k)) && t.Lms(static_cast<size_t>(b + k));
  }
}

template <class Char>
void Sais(const Char* s, int32_t* sa, int32_t n, int32_t alphabet) {
  if (n == 0) return;
  if (n == 1) {
    sa[0] = 0;
    return;
  }
  const Types t = Classify(s, n);
  std::vector<int32_t> count(static_cast<size_t>(alphabet), 0), bucket(static_cast<size_t>(alphabet));
  for (int32_t i = 0; i < n; ++i) ++count[static_cast<size_t>(s[i])];

  // Stage 1: the LMS substrings sorted by one induced pass.
  Clear(sa, 0, n);
  Buckets(count, bucket, true);
  for (int32_t i = n - 1; i > 0; --i)
    if (t.Lms(static_cast<size_t>(i))) sa[--bucket[static_cast<size_t>(s[i])]] = i;
  Induce(s, sa, n, t, count, bucket);

  // Their names in sorted order, kept in the upper half of sa by position
  // (two LMS positions are at least two apart).
  int32_t lmsCount = 0;
  for (int32_t i = 0; i < n; ++i)
    if (t.Lms(static_cast<size_t>(sa[i]))) sa[lmsCount++] = sa[i];
  Clear(sa, lmsCount, n);
  int32_t names = 0, previous = -1;
  for (int32_t i = 0; i < lmsCount; ++i) {
    const int32_t at = sa[i];
    if (previous < 0 || !SameLms(s, n, t, previous, at)) ++names;
    previous = at;
    sa[lmsCount + at / 2] = names - 1;
  }
  int32_t* reduced = sa + n - lmsCount;
  for (int32_t i = n - 1, j = n - 1; i >= lmsCount; --i)
    if (sa[i] >= 0) sa[j--] = sa[i];

  // Stage 2: the LMS suffixes sorted, by recursion when names repeat.
  int32_t* sorted = sa;
  if (names < lmsCount) {
    Sais(reduced, sorted, lmsCount, names);
  } else {
    for (int32_t i = 0; i < lmsCount; ++i) sorted[reduced[i]] = i;
  }
  // The reduced string's indices back to positions of the text.
  for (int32_t i = 1, j = 0; i < n; ++i)
    if (t.Lms(static_cast<size_t>(i))) reduced[j++] = i;
  for (int32_t i = 0; i < lmsCount; ++i) sorted[i] = reduced[sorted[i]];

  // Stage 3: the LMS suffixes at their buckets' ends in order, then the rest induced.
  Clear(sa, lmsCount, n);
  Buckets(count, bucket, true);
  for (int32_t i = lmsCount - 1; i >= 0; --i) {
    const int32_t at = sa[i];
    sa[i] = -1;
    sa[--bucket[static_cast<size_t>(s[at])]] = at;
  }
  Induce(s, sa, n, t, count, bucket);
}

}  // namespace

void SuffixArray(std::span<const uint8_t> text, std::vector<int32_t>& sa) {
  sa.assign(text.size(), 0);
  Sais(text.data(), sa.data(), static_cast<int32_t>(text.size()), 256);
}

}  // namespace stubsmith
