// The BPS encoder and its suffix array: the array against a plain sort of
// the suffixes, and every patch applied by the tests' own model (and by the
// decoder) over seeded random pairs of the shapes real pairs have.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

#include "patch/bps/bps_format.h"
#include "tests/fixtures/bps/bps_model.h"
#include "tests/fixtures/ips/test_files.h"
#include "tools/stubsmith/formats/bps_diff.h"
#include "tools/stubsmith/formats/suffix_array.h"

namespace {

using stubsmith::Bytes;

std::vector<int32_t> PlainSuffixArray(const Bytes& text) {
  std::vector<int32_t> sa(text.size());
  std::iota(sa.begin(), sa.end(), 0);
  std::sort(sa.begin(), sa.end(), [&](int32_t a, int32_t b) {
    return std::lexicographical_compare(text.begin() + a, text.end(), text.begin() + b, text.end());
  });
  return sa;
}

TEST(SuffixArray, SortsAsAPlainSortDoes) {
  for (uint32_t seed : ipsfix::Seeds(3400, 400)) {
    SCOPED_TRACE("PATCHER_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    // Small alphabets and runs make the deep recursions; a few wide ones too.
    const uint32_t alphabet = seed % 5 == 0 ? 256 : 1 + rng() % 4;
    Bytes text(rng() % 600);
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = i > 0 && rng() % 3 == 0 ? text[i - 1 - rng() % i] : static_cast<uint8_t>(rng() % alphabet);
    std::vector<int32_t> sa;
    stubsmith::SuffixArray(text, sa);
    ASSERT_EQ(sa, PlainSuffixArray(text));
  }
}

// Pairs of the shapes real version pairs have: edits, insertions, deletions,
// moved blocks, runs, a shorter or longer file, empty ones.
Bytes Modified(std::mt19937& rng, const Bytes& a) {
  Bytes b = a;
  const int steps = static_cast<int>(rng() % 8);
  for (int k = 0; k < steps; ++k) {
    const size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
    const size_t n = 1 + rng() % 40;
    switch (rng() % 5) {
      case 0:
        for (size_t i = at; i < std::min(b.size(), at + n); ++i) b[i] = static_cast<uint8_t>(rng());
        break;
      case 1: {
        Bytes in(n);
        for (uint8_t& x : in) x = static_cast<uint8_t>(rng() % 4);
        b.insert(b.begin() + static_cast<ptrdiff_t>(at), in.begin(), in.end());
        break;
      }
      case 2:
        b.erase(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(std::min(b.size(), at + n)));
        break;
      case 3:
        if (!a.empty()) {
          const size_t from = rng() % a.size();
          b.insert(b.begin() + static_cast<ptrdiff_t>(at), a.begin() + static_cast<ptrdiff_t>(from),
                   a.begin() + static_cast<ptrdiff_t>(std::min(a.size(), from + n * 4)));
        }
        break;
      case 4: b.insert(b.begin() + static_cast<ptrdiff_t>(at), n * 3, static_cast<uint8_t>(rng())); break;
    }
  }
  if (rng() % 10 == 0) b.clear();
  return b;
}

TEST(BpsDiff, EveryPatchMakesTheModifiedFile) {
  for (uint32_t seed : ipsfix::Seeds(3500, 600)) {
    SCOPED_TRACE("PATCHER_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    Bytes a(seed % 7 == 0 ? 0 : rng() % 3000);
    for (size_t i = 0; i < a.size(); ++i)
      a[i] = i > 8 && rng() % 2 ? a[i - 1 - rng() % 8] : static_cast<uint8_t>(rng() % 16);
    const Bytes b = Modified(rng, a);
    Bytes patch;
    std::string error;
    ASSERT_TRUE(stubsmith::DiffBps(a, b, patch, error)) << error;
    const bpsfix::ModelResult model = bpsfix::ModelApply(patch, a);
    ASSERT_TRUE(model.ok) << model.why;
    ASSERT_EQ(model.target, b);
    patch::bps::SpanSource p(patch), s(a);
    patch::bps::VectorSink out;
    ASSERT_TRUE(patch::bps::ApplyPatch(p, s, out).ok());
    ASSERT_EQ(out.bytes, b);
    // Never larger than the model's plain encoding by more than the copies' headers.
    ASSERT_LE(patch.size(), bpsfix::ModelEncode(a, b).size() + 4);
  }
}

// What the search is for: an insertion costs about the inserted bytes, a
// repeated block a copy, not the bytes after it.
TEST(BpsDiff, InsertionsAndRepeatsCostLittle) {
  std::mt19937 rng(5);
  Bytes a(200000);
  for (uint8_t& x : a) x = static_cast<uint8_t>(rng());
  Bytes b = a;
  b.insert(b.begin() + 100000, 16, 0xAB);
  b.insert(b.end(), a.begin() + 5000, a.begin() + 65000);
  Bytes patch;
  std::string error;
  ASSERT_TRUE(stubsmith::DiffBps(a, b, patch, error)) << error;
  EXPECT_LT(patch.size(), 70u);
}

}  // namespace
