#include "tools/stubsmith/formats/bytes.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace stubsmith {

std::string HexOffset(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::vector<size_t> FindAll(ByteSpan haystack, ByteSpan needle) {
  std::vector<size_t> hits;
  if (needle.empty()) return hits;
  std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  auto from = haystack.begin();
  while (true) {
    auto hit = std::search(from, haystack.end(), searcher);
    if (hit == haystack.end()) break;
    hits.push_back(static_cast<size_t>(hit - haystack.begin()));
    from = hit + 1;
  }
  return hits;
}

}  // namespace stubsmith
