// Every place a byte string occurs in a span: the payload locator's markers,
// and stubsmith's search for the fields it stamps in place.
//
// A Horspool search of our own rather than the standard library's searcher:
// not every C++ library a build of ours uses carries one, and one that does
// never ends on a needle holding a 0xFF byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "common/byte_reader.h"

namespace bytes {

class Searcher {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  explicit Searcher(ByteSpan needle) : needle_(needle) {
    skip_.fill(needle.size());
    // Every byte but the last tells how far the window may move when that
    // byte sits under the needle's end.
    for (size_t i = 0; i + 1 < needle.size(); ++i) skip_[needle[i]] = needle.size() - 1 - i;
  }

  // The first position at or after `from` where the needle starts, kNone if
  // none (or the needle is empty).
  size_t Find(ByteSpan haystack, size_t from = 0) const {
    const size_t n = needle_.size();
    if (n == 0 || haystack.size() < n) return kNone;
    const uint8_t* base = haystack.data();
    const uint8_t last = needle_[n - 1];
    for (size_t at = from; at <= haystack.size() - n;) {
      const uint8_t end = base[at + n - 1];
      if (end == last && std::memcmp(base + at, needle_.data(), n - 1) == 0) return at;
      at += skip_[end];
    }
    return kNone;
  }

 private:
  ByteSpan needle_;
  std::array<size_t, 256> skip_;
};

// Every start position of needle in haystack, in order (overlapping ones too).
inline std::vector<size_t> FindAll(ByteSpan haystack, ByteSpan needle) {
  std::vector<size_t> hits;
  const Searcher searcher(needle);
  for (size_t at = searcher.Find(haystack); at != Searcher::kNone; at = searcher.Find(haystack, at + 1))
    hits.push_back(at);
  return hits;
}

}  // namespace bytes
