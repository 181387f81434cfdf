// Every place a byte string occurs in a span: the payload locator's markers,
// and stubsmith's search for the fields it stamps in place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "common/byte_reader.h"

namespace bytes {

// Every start position of needle in haystack, in order (overlapping ones too).
inline std::vector<size_t> FindAll(ByteSpan haystack, ByteSpan needle) {
  std::vector<size_t> hits;
  if (needle.empty()) return hits;
  std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  for (auto from = haystack.begin();;) {
    auto hit = std::search(from, haystack.end(), searcher);
    if (hit == haystack.end()) break;
    hits.push_back(static_cast<size_t>(hit - haystack.begin()));
    from = hit + 1;
  }
  return hits;
}

}  // namespace bytes
