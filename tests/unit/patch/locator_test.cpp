#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "patch/locator.h"
#include "runtime/io.h"
#include "tests/fixtures/ips/ips_writer.h"
#include "tests/fixtures/ips/test_files.h"

namespace {

using ipsfix::Bytes;

// Each byte is written in decimal without padding or separator, so 0, 0, 0, 0, 80, 65, 84, 67, 72
// gives 0000 8065846772 run together. The shifted window 0, 0, 0, 8, 0, 65 and so on gives nearly
// the same digits with one zero fewer, which is all that keeps the two texts apart.
TEST(WindowText, RendersDecimalTexts) {
  const uint8_t marker[9] = {0, 0, 0, 0, 0x50, 0x41, 0x54, 0x43, 0x48};
  EXPECT_EQ(patch::WindowText(marker), "00008065846772");
  const uint8_t shifted[9] = {0, 0, 0, 8, 0, 0x41, 0x54, 0x43, 0x48};
  EXPECT_EQ(patch::WindowText(shifted), "0008065846772");
  const uint8_t high[9] = {255, 1, 10, 100, 0, 0, 0, 0, 9};
  EXPECT_EQ(patch::WindowText(high), "25511010000009");
}

struct LocateCase {
  const char* name;
  Bytes file;
  // Offset of the P, not of the zeros before it. A case with a header also needs at least one byte
  // after it, because the test reads that byte.
  int64_t header;  // -1: none, the locator fails with end of file
};

class Locate : public ::testing::TestWithParam<LocateCase> {};

TEST_P(Locate, FindsAPatchAtTheStartOrTheFirstMarker) {
  const LocateCase& c = GetParam();
  ipsfix::TempDir dir;
  ipsfix::WriteFileBytes(dir.File("self"), c.file);
  rtl::File self;
  self.Open(dir.File("self"));
  if (c.header < 0) {
    try {
      patch::LocatePayload(self);
      FAIL() << "found a marker";
    } catch (const rtl::IoError& e) {
      EXPECT_EQ(e.Code(), 100);
    }
    return;
  }
  EXPECT_EQ(patch::LocatePayload(self), static_cast<uint64_t>(c.header));
  uint8_t next = 0;
  self.Read(&next, 1);  // the locator left the file at the first record
  // The header is five bytes long, so the next read must deliver the byte right behind it.
  EXPECT_EQ(next, c.file[c.header + 5]);
}

Bytes B(std::initializer_list<uint8_t> b) { return Bytes(b); }
const Bytes kHeader = {'P', 'A', 'T', 'C', 'H'};
using ipsfix::Concat;

// In ThreeZerosAreNotEnough the first header has only three zeros before it; the second follows 9
// + 4 bytes, hence 13. With five zeros the marker begins at offset 1, so the header is at 5.
// WindowIsNotTheMarker holds the near miss from the text test above.
INSTANTIATE_TEST_SUITE_P(
    Payloads, Locate,
    ::testing::Values(
        LocateCase{"AtStart", Concat(Concat(B({0, 0, 0, 0}), kHeader), B({0xAB, 1, 2})), 4},
        LocateCase{"AfterImage", Concat(ipsfix::ProgramImage(5000), Concat(kHeader, B({0xCD}))), 5000},
        LocateCase{"ThreeZerosAreNotEnough",
                   Concat(Concat(B({7, 0, 0, 0}), kHeader), Concat(B({0, 0, 0, 0}), Concat(kHeader, B({0xEE})))), 13},
        LocateCase{"FiveZerosStartOneLater", Concat(Concat(B({0, 0, 0, 0, 0}), kHeader), B({0x11})), 5},
        LocateCase{"FirstOfTwo",
                   Concat(Concat(Concat(B({0, 0, 0, 0}), kHeader), B({0x22})), Concat(B({0, 0, 0, 0}), kHeader)), 4},
        // A plain patch starts the file; a marker inside its data is not looked for.
        LocateCase{"PlainPatch", Concat(kHeader, Concat(B({0x33, 0, 0, 0, 0}), kHeader)), 0},
        LocateCase{"PlainPatchShorterThanTheWindow", Concat(kHeader, B({'E', 'O', 'F'})), 0},
        LocateCase{"HeaderOneByteIn", Concat(B({0}), Concat(kHeader, B({0x44}))), -1},
        LocateCase{"NoMarker", ipsfix::ProgramImage(3000), -1},
        LocateCase{"HeaderCutShort", B({1, 0, 0, 0, 0, 'P', 'A', 'T', 'C'}), -1}, LocateCase{"Empty", Bytes(), -1},
        LocateCase{"WindowIsNotTheMarker", B({0, 0, 0, 8, 0, 0x41, 0x54, 0x43, 0x48, 0}), -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Files made of the marker's own bytes and one other, with markers and
// pieces of markers planted, against a plain search for the first marker:
// the locator's steps over windows must never step over one.
TEST(Locate, FindsTheFirstMarkerInRandomFiles) {
  static const uint8_t kMarker[9] = {0, 0, 0, 0, 'P', 'A', 'T', 'C', 'H'};
  // Zero appears three times so that runs of zeros, and with them near misses, are frequent.
  static const uint8_t kAlphabet[] = {0, 0, 0, 'P', 'A', 'T', 'C', 'H', 7};
  ipsfix::TempDir dir;
  for (const uint32_t seed : ipsfix::Seeds(20261225u, 3000)) {
    SCOPED_TRACE("PATCHER_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    Bytes file(random() % 120);
    for (uint8_t& b : file) b = kAlphabet[random() % std::size(kAlphabet)];
    for (int n = static_cast<int>(random() % 3); n > 0 && file.size() >= 9; --n) {
      // The loop's size check keeps the divisor at 1 or more. The start is at most size - 9 and at
      // most 9 bytes are copied, so the copy stays inside the file. The shortest piece, 5 bytes,
      // is the zeros and the P.
      const size_t at = random() % (file.size() - 8), keep = 5 + random() % 5;  // a whole marker or its start
      std::copy(kMarker, kMarker + keep, file.begin() + static_cast<std::ptrdiff_t>(at));
    }
    int64_t expected = -1;
    // Skips the marker's four zeros to compare the bare header. This comes first because a header
    // at the start wins over any marker later in the file.
    if (file.size() >= 5 && std::equal(kMarker + 4, kMarker + 9, file.begin())) {
      expected = 0;
    } else if (const auto at = std::search(file.begin(), file.end(), std::begin(kMarker), std::end(kMarker));
               at != file.end()) {
      expected = (at - file.begin()) + 4;
    }
    ipsfix::WriteFileBytes(dir.File("self"), file);
    rtl::File self;
    self.Open(dir.File("self"));
    int64_t got;
    try {
      got = static_cast<int64_t>(patch::LocatePayload(self));
    } catch (const rtl::IoError& e) {
      // Only end of file counts as "no marker"; another error code fails the test.
      ASSERT_EQ(e.Code(), 100);
      got = -1;
    }
    ASSERT_EQ(got, expected);
  }
}

// Either format's marker, in files made of both markers' bytes with whole
// markers and their starts planted, against a plain search for the first of
// either; the IPS-only locator still passes over a BPS marker.
TEST(LocateAny, FindsTheFirstMarkerOfEitherFormat) {
  static const uint8_t kIps[9] = {0, 0, 0, 0, 'P', 'A', 'T', 'C', 'H'};
  static const uint8_t kBps[8] = {0, 0, 0, 0, 'B', 'P', 'S', '1'};
  static const uint8_t kAlphabet[] = {0, 0, 0, 'P', 'A', 'T', 'C', 'H', 'B', 'S', '1', 7};
  ipsfix::TempDir dir;
  for (const uint32_t seed : ipsfix::Seeds(20270103u, 3000)) {
    SCOPED_TRACE("PATCHER_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    Bytes file(random() % 120);
    for (uint8_t& b : file) b = kAlphabet[random() % std::size(kAlphabet)];
    for (int n = static_cast<int>(random() % 3); n > 0 && file.size() >= 9; --n) {
      const bool bps = random() % 2;
      const size_t at = random() % (file.size() - 8), keep = 5 + random() % (bps ? 4 : 5);
      std::copy(bps ? kBps : kIps, (bps ? kBps : kIps) + keep, file.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // The model: a header at the start, else the first whole marker with a
    // whole window (nine bytes) there.
    int64_t header = -1;
    patch::PayloadFormat format = patch::PayloadFormat::Ips;
    if (file.size() >= 5 && std::equal(kIps + 4, kIps + 9, file.begin())) {
      header = 0;
    } else if (file.size() >= 4 && std::equal(kBps + 4, kBps + 8, file.begin())) {
      header = 0, format = patch::PayloadFormat::Bps;
    } else {
      for (size_t at = 0; at + 9 <= file.size() && header < 0; ++at) {
        if (std::equal(kIps, kIps + 9, file.begin() + static_cast<std::ptrdiff_t>(at)))
          header = static_cast<int64_t>(at) + 4;
        else if (std::equal(kBps, kBps + 8, file.begin() + static_cast<std::ptrdiff_t>(at)))
          header = static_cast<int64_t>(at) + 4, format = patch::PayloadFormat::Bps;
      }
    }
    // The IPS locator finds its marker only where it is the first of either:
    // behind a BPS marker lies a BPS payload, whatever bytes it holds.
    const int64_t ipsHeader = format == patch::PayloadFormat::Ips ? header : -1;
    ipsfix::WriteFileBytes(dir.File("self"), file);
    rtl::File self;
    self.Open(dir.File("self"));
    int64_t ipsGot = -1;
    try {
      ipsGot = static_cast<int64_t>(patch::LocatePayload(self));
    } catch (const rtl::IoError& e) {
      ASSERT_EQ(e.Code(), 100);
    }
    ASSERT_EQ(ipsGot, ipsHeader);
    try {
      const patch::PayloadAt got = patch::LocateAnyPayload(self);
      ASSERT_EQ(static_cast<int64_t>(got.header), header);
      ASSERT_EQ(got.format, format);
      ASSERT_EQ(self.Position(), got.header + (format == patch::PayloadFormat::Ips ? 5 : 4));
    } catch (const rtl::IoError& e) {
      ASSERT_EQ(e.Code(), 100);
      ASSERT_EQ(header, -1);
    }
  }
}

}  // namespace
