// Reading IPS patches, the warnings of check, and diff round trips.
#include <gtest/gtest.h>

#include <functional>

#include "tests/unit/stubsmith/fixtures.h"
#include "tools/stubsmith/ips.h"

namespace stubsmith {
namespace {

Bytes Ips(std::initializer_list<Bytes> records, Bytes tail = {'E', 'O', 'F'}) {
  Bytes b{'P', 'A', 'T', 'C', 'H'};
  for (const Bytes& r : records) b.insert(b.end(), r.begin(), r.end());
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}
Bytes Plain(uint32_t offset, Bytes data) {
  Bytes b;
  PutU24be(b, offset);
  PutU16be(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
Bytes RunRec(uint32_t offset, uint32_t count, uint8_t value) {
  Bytes b;
  PutU24be(b, offset);
  PutU16be(b, 0);
  PutU16be(b, count);
  b.push_back(value);
  return b;
}

TEST(ParseIps, ReadsPlainAndRunRecords) {
  Bytes patch = Ips({Plain(0x10, {1, 2, 3}), RunRec(0x454F45, 4, 9), Plain(0xFFFFFF, {7})});
  IpsPatch p;
  std::string error;
  ASSERT_TRUE(ParseIps(patch, 0, p, error)) << error;
  ASSERT_EQ(p.records.size(), 3u);
  EXPECT_FALSE(p.records[0].run);
  EXPECT_EQ(p.records[0].length, 3u);
  EXPECT_EQ(patch[p.records[0].dataAt], 1);
  EXPECT_TRUE(p.records[1].run);
  EXPECT_EQ(p.records[1].length, 4u);
  EXPECT_EQ(p.records[1].value, 9);
  EXPECT_EQ(p.end, patch.size());
  IpsStats s = Summarise(p);
  EXPECT_EQ(s.bytesWritten, 8u);
  EXPECT_EQ(s.highestOffset, 0xFFFFFFu);
}

TEST(ParseIps, RefusesBrokenPatchesNamingTheFault) {
  struct Case {
    const char* what;
    Bytes patch;
    const char* message;
  };
  const Case cases[] = {
      {"empty", {}, "no \"PATCH\" header"},
      {"wrong header", {'P', 'A', 'T', 'C', 'X', 'E', 'O', 'F'}, "no \"PATCH\" header"},
      {"no terminator", Ips({Plain(1, {1})}, {}), "no terminator \"EOF\" after its 1 records"},
      {"offset cut", Ips({Plain(1, {1})}, {'E', 'O'}), "record 2 or the terminator \"EOF\" (at byte 0xB) is cut short"},
      {"size cut", Ips({}, {0, 0, 1, 0}), "record 1 (at byte 0x5) at offset 0x1 is cut short"},
      {"data cut", Ips({}, {0, 0, 1, 0, 4, 1, 2}), "record 1 (at byte 0x5) at offset 0x1 is cut short"},
      {"run cut", Ips({}, {0, 0, 1, 0, 0, 0, 4}), "record 1 (at byte 0x5) at offset 0x1 is cut short"},
  };
  for (const Case& c : cases) {
    IpsPatch p;
    std::string error;
    EXPECT_FALSE(ParseIps(c.patch, 0, p, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(IpsWarnings, NameWhatOtherPatchersReadDifferently) {
  struct Case {
    const char* what;
    Bytes patch;
    size_t count;
    std::vector<const char*> warnings;  // substrings of the joined warnings
  };
  const Case cases[] = {
      {"clean", Ips({Plain(0, {1}), RunRec(5, 3, 0)}), 0, {}},
      {"touching records", Ips({Plain(0, {1, 2}), Plain(2, {3})}), 0, {}},
      {"truncation size", Ips({Plain(0, {1})}, {'E', 'O', 'F', 0, 0x10, 0}), 1,
       {"a truncation size of 4096 bytes, which some patchers apply and this program ignores"}},
      {"junk after the end", Ips({}, {'E', 'O', 'F', 1, 2, 3, 4, 5}), 1, {"5 bytes after the terminator are never read"}},
      {"record at 0x454F46", Ips({Plain(0, {1})}, {'E', 'O', 'F', 0, 2, 7, 7, 0, 0, 9, 0, 1, 5, 'E', 'O', 'F'}), 1,
       {"a record at offset 0x454F46 ends the list early", "2 records after it"}},
      {"overlap", Ips({Plain(10, {1, 2, 3, 4}), Plain(0, {1}), RunRec(12, 5, 0), Plain(13, {9})}), 1,
       {"2 overlapping records (first: records 1 and 3 at 0xC)"}},
      {"empty run", Ips({RunRec(3, 0, 1)}), 1, {"record 1 is a run of 0 bytes"}},
  };
  for (const Case& c : cases) {
    IpsPatch p;
    std::string error;
    ASSERT_TRUE(ParseIps(c.patch, 0, p, error)) << c.what << ": " << error;
    std::vector<std::string> got = IpsWarnings(c.patch, p);
    std::string all;
    for (const std::string& w : got) all += w + "\n";
    ASSERT_EQ(got.size(), c.count) << c.what << ":\n" << all;
    for (const char* w : c.warnings) EXPECT_NE(all.find(w), std::string::npos) << c.what << ":\n" << all;
  }
}

// Change shapes for the round trip: each makes the modified file from the original.
struct Shape {
  const char* name;
  size_t size;
  std::function<void(Bytes&)> change;
  std::function<void(Bytes&)> before = [](Bytes&) {};  // applied to both files first
};

std::vector<Shape> Shapes() {
  return {
      {"identical", 4096, [](Bytes&) {}},
      {"one byte", 4096, [](Bytes& b) { b[1000] ^= 1; }},
      {"first and last byte", 4096, [](Bytes& b) { b[0] ^= 1, b[4095] ^= 1; }},
      {"scattered", 1 << 16,
       [](Bytes& b) {
         for (size_t i = 7; i < b.size(); i += 97) b[i] ^= 0x5A;
       }},
      {"close pairs", 4096,
       [](Bytes& b) {
         for (size_t gap = 1; gap < 12; ++gap) b[gap * 300] ^= 1, b[gap * 300 + gap] ^= 1;
       }},
      {"long run", 1 << 18, [](Bytes& b) { std::fill(b.begin() + 100, b.begin() + 200000, 0xEE); }},
      {"runs inside changes", 8192,
       [](Bytes& b) {
         for (size_t i = 100; i < 4000; ++i) b[i] = (i / 20) % 3 == 0 ? 0x11 : static_cast<uint8_t>(~b[i]);
       }},
      {"record longer than 65535", 1 << 18,
       [](Bytes& b) {
         for (size_t i = 10; i < 200000; ++i) b[i] = static_cast<uint8_t>(~b[i]);
       }},
      {"growth", 4096, [](Bytes& b) { b.resize(9000, 0x33); }},
      {"growth by zeros", 4096, [](Bytes& b) { b.resize(70000, 0); }},
      {"growth with scattered bytes", 4096,
       [](Bytes& b) {
         b.resize(100000, 0);
         b[50000] = 1, b[99990] = 2;
       }},
      {"from empty", 0, [](Bytes& b) { b.assign(300, 4); }},
      {"change at 0x454F46", 0x460000, [](Bytes& b) { b[0x454F46] ^= 1; }},
      {"run at 0x454F46", 0x460000, [](Bytes& b) { std::fill_n(&b[0x454F46], 100, 0x77); }},
      {"run at 0x454F46 after an equal byte", 0x460000, [](Bytes& b) { std::fill_n(&b[0x454F46], 100, 0x77); },
       [](Bytes& b) { b[0x454F45] = 0x77; }},
      {"run of 65535 at 0x454F46", 0x470000, [](Bytes& b) { std::fill_n(&b[0x454F46], 65535, 0x77); },
       [](Bytes& b) { b[0x454F45] = 0x77; }},
      {"long plain ending at 0x454F46", 0x470000,
       [](Bytes& b) {
         for (size_t i = 0x454F46 - 65535; i < 0x454F46 + 65535; ++i) b[i] = static_cast<uint8_t>(~b[i]);
       }},
      {"last reachable byte", 0x1000000, [](Bytes& b) { b.resize(0x100FFFE, 0), b[0x100FFFD] = 1, b[0xFFFFF0] ^= 1; }},
  };
}

TEST(DiffIps, RoundTripsEveryShape) {
  for (const Shape& s : Shapes()) {
    Bytes original = testing::RandomBytes(s.size, 7);
    s.before(original);
    Bytes modified = original;
    s.change(modified);
    Bytes patch;
    std::string error;
    ASSERT_TRUE(DiffIps(original, modified, patch, error)) << s.name << ": " << error;
    IpsPatch parsed;
    ASSERT_TRUE(ParseIps(patch, 0, parsed, error)) << s.name << ": " << error;
    EXPECT_EQ(parsed.end, patch.size()) << s.name;
    for (const IpsRecord& r : parsed.records) {
      ASSERT_NE(r.offset, kIpsTerminator) << s.name;
      ASSERT_LE(r.offset, kIpsMaxOffset) << s.name;
      ASSERT_GT(r.length, 0u) << s.name;
    }
    EXPECT_TRUE(IpsWarnings(patch, parsed).empty()) << s.name;
    Bytes applied = original;
    ASSERT_TRUE(testing::ApplyIps(patch, applied)) << s.name;
    ASSERT_EQ(applied.size(), modified.size()) << s.name;
    size_t first = std::mismatch(applied.begin(), applied.end(), modified.begin()).first - applied.begin();
    ASSERT_EQ(first, applied.size()) << s.name << ": first differing byte at " << first;
  }
}

TEST(DiffIps, MakesCompactPatches) {
  Bytes original(1 << 16, 0);
  Bytes oneByte = original;
  oneByte[5] = 1;
  Bytes longRun = original;
  std::fill(longRun.begin() + 1000, longRun.begin() + 61000, 0xAB);
  Bytes patch;
  std::string error;
  ASSERT_TRUE(DiffIps(original, oneByte, patch, error));
  EXPECT_EQ(patch, Ips({Plain(5, {1})}));
  ASSERT_TRUE(DiffIps(original, longRun, patch, error));
  EXPECT_EQ(patch, Ips({RunRec(1000, 60000, 0xAB)}));
  ASSERT_TRUE(DiffIps(original, original, patch, error));
  EXPECT_EQ(patch, Ips({}));
}

TEST(DiffIps, RefusesWhatIpsCannotExpress) {
  struct Case {
    const char* what;
    size_t originalSize, modifiedSize;
    size_t changeAt;  // SIZE_MAX: none
    const char* message;
  };
  const Case cases[] = {
      {"shrinking", 100, 99, SIZE_MAX, "shorter than the original (100 bytes): an IPS patch cannot shrink a file"},
      {"growing past reach", 100, 0x100FFFF, SIZE_MAX, "the modified file ends at offset 0x100FFFE, beyond 0x100FFFD"},
      {"change past reach", 0x1020000, 0x1020000, 0x1010000, "differ at offset 0x1010000"},
  };
  for (const Case& c : cases) {
    Bytes original(c.originalSize, 0), modified(c.modifiedSize, 0);
    if (c.changeAt != SIZE_MAX) modified[c.changeAt] = 1;
    Bytes patch;
    std::string error;
    EXPECT_FALSE(DiffIps(original, modified, patch, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
}  // namespace stubsmith
