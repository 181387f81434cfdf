// Reading IPS patches, the warnings of check, and diff round trips.
#include <gtest/gtest.h>

#include <random>

#include "tests/fixtures/ips/ips_model.h"
#include "tests/fixtures/ips/ips_writer.h"
#include "tests/fixtures/ips/test_files.h"
#include "tests/unit/stubsmith/fixtures.h"
#include "tools/stubsmith/formats/ips.h"

namespace stubsmith {
namespace {

// Records as bytes, from the tests' one IPS writer, and a patch of them with
// any tail (the terminator by default).
Bytes Body(const ipsfix::IpsWriter& w) {
  // With false the writer leaves off the terminator, so what follows the header is records alone.
  Bytes p = w.Patch(false);
  // Drops the five bytes of "PATCH", so that records from several writers can be joined under one
  // header.
  return Bytes(p.begin() + 5, p.end());
}
Bytes Plain(uint32_t offset, Bytes data) { return Body(ipsfix::IpsWriter().Plain(offset, data)); }
Bytes RunRec(uint32_t offset, uint32_t count, uint8_t value) {
  return Body(ipsfix::IpsWriter().Run(offset, count, value));
}
// Takes finished bytes rather than record values, so a case can combine good records with a tail
// that is cut short or carries extra bytes. The records stay in list order, which sets the record
// numbers the messages give.
Bytes Ips(std::initializer_list<Bytes> records, Bytes tail = {'E', 'O', 'F'}) {
  ipsfix::IpsWriter w;
  for (const Bytes& r : records) w.Raw(r);
  // The tail is added raw and the writer's own terminator left off; otherwise a patch would end in
  // two.
  return w.Raw(tail).Patch(false);
}

TEST(ParseIps, ReadsPlainAndRunRecords) {
  // 0x454F45 is one below 0x454F46, the three bytes of "EOF", so the parser must compare all three
  // bytes before it takes an offset for the terminator. 0xFFFFFF is the highest offset three bytes
  // can hold.
  Bytes patch = Ips({Plain(0x10, {1, 2, 3}), RunRec(0x454F45, 4, 9), Plain(0xFFFFFF, {7})});
  IpsPatch p;
  std::string error;
  ASSERT_TRUE(ParseIps(patch, 0, p, error)) << error;
  ASSERT_EQ(p.records.size(), 3u);
  EXPECT_FALSE(p.records[0].run);
  EXPECT_EQ(p.records[0].length, 3u);
  // dataAt is a position in the patch, not in the record's data, so the patch bytes must be kept
  // as long as the records are used. Here it is 5 + 3 + 2 = 10: header, offset, size.
  EXPECT_EQ(patch[p.records[0].dataAt], 1);
  EXPECT_TRUE(p.records[1].run);
  EXPECT_EQ(p.records[1].length, 4u);
  EXPECT_EQ(p.records[1].value, 9);
  // Nothing follows the terminator here, so the position after it is the size of the patch.
  EXPECT_EQ(p.after, patch.size());
  IpsStats s = Summarise(p);
  // 3 bytes of data, a run of 4 and 1 byte more.
  EXPECT_EQ(s.bytesWritten, 8u);
  EXPECT_EQ(s.highestOffset, 0xFFFFFFu);
}

TEST(ParseIps, RefusesBrokenPatchesNamingTheFault) {
  struct Case {
    const char* what;
    Bytes patch;
    const char* message;
  };
  // Positions in the messages count from the start of the patch: after the 5 bytes of header,
  // Plain(1, {1}) takes 3 + 2 + 1 = 6, so the next record would begin at byte 0xB. In "run cut"
  // the size 0 marks a run, its count 4 is there, and the value byte is not.
  const Case cases[] = {
      {"empty", {}, "no \"PATCH\" header"},
      {"wrong header", {'P', 'A', 'T', 'C', 'X', 'E', 'O', 'F'}, "no \"PATCH\" header"},
      {"no terminator", Ips({Plain(1, {1})}, {}), "no terminator \"EOF\" after its 1 record"},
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
    // The number of warnings, not of substrings: one warning may be checked by two substrings, as
    // for the record at 0x454F46.
    size_t count;
    std::vector<const char*> warnings;  // substrings of the joined warnings
  };
  // clang-format off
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
  // clang-format on
  for (const Case& c : cases) {
    IpsPatch p;
    std::string error;
    ASSERT_TRUE(ParseIps(c.patch, 0, p, error)) << c.what << ": " << error;
    // Needs the patch as well as the records, because what stands behind the terminator is not
    // among the records. Exactly three bytes there read as a truncation size (00 10 00 is 4096),
    // while five are reported as never read.
    std::vector<std::string> got = IpsWarnings(c.patch, p);
    std::string all;
    // The line break keeps a substring from matching across the end of one warning and the start
    // of the next.
    for (const std::string& w : got) all += w + "\n";
    // Catches surplus warnings, which the substring checks would miss. In "overlap", record 1
    // covers 10 to 13, record 3 covers 12 to 16 and record 4 writes 13; records 3 and 4 each touch
    // earlier bytes, which makes 2 in a single warning.
    ASSERT_EQ(got.size(), c.count) << c.what << ":\n" << all;
    for (const char* w : c.warnings) EXPECT_NE(all.find(w), std::string::npos) << c.what << ":\n" << all;
  }
}

// The written records in offset order, with the first that overlaps the one
// before it (records.size() when none does).
size_t FirstOverlap(const IpsPatch& p) {
  // Sorts a copy, so the caller's records keep the order in which they are applied.
  std::vector<IpsRecord> r = p.records;
  std::sort(r.begin(), r.end(), [](const IpsRecord& x, const IpsRecord& y) { return x.offset < y.offset; });
  // Neighbours are enough: up to the first overlap each record ends at or before the start of the
  // next, so no earlier one can reach further. End() is one past the last byte, and records that
  // only touch do not count.
  for (size_t i = 1; i < r.size(); ++i)
    if (r[i].offset < r[i - 1].End()) return i;
  return r.size();
}

TEST(DiffIps, RoundTripsEveryShape) {
  for (const testing::DiffShape& s : testing::DiffShapes()) {
    Bytes original = testing::RandomBytes(s.size, 7);
    // Prepares the original before it is copied, so that the two files differ only by what change
    // does.
    s.before(original);
    Bytes modified = original;
    s.change(modified);
    Bytes patch;
    std::string error;
    ASSERT_TRUE(DiffIps(original, modified, patch, error)) << s.name << ": " << error;
    IpsPatch parsed;
    ASSERT_TRUE(ParseIps(patch, 0, parsed, error)) << s.name << ": " << error;
    EXPECT_EQ(parsed.after, patch.size()) << s.name;
    for (const IpsRecord& r : parsed.records) {
      // A record at this offset would be read as the terminator and end the patch early.
      ASSERT_NE(r.offset, patch::kTerminator) << s.name;
      ASSERT_LE(r.offset, patch::kMaxOffset) << s.name;
      ASSERT_GT(r.length, 0u) << s.name;
    }
    // Reads every length as above 0, which the loop has just checked.
    EXPECT_EQ(FirstOverlap(parsed), parsed.records.size()) << s.name;
    EXPECT_TRUE(IpsWarnings(patch, parsed).empty()) << s.name;
    // Applied by the tests' own model rather than by the parser above, so a mistake shared by
    // DiffIps and ParseIps still shows.
    ipsfix::ModelResult applied = ipsfix::ModelApply(patch, original);
    ASSERT_TRUE(applied.complete) << s.name;
    // Must hold before std::mismatch, which reads modified for as long as applied.target lasts.
    ASSERT_EQ(applied.target.size(), modified.size()) << s.name;
    size_t first =
        std::mismatch(applied.target.begin(), applied.target.end(), modified.begin()).first - applied.target.begin();
    ASSERT_EQ(first, modified.size()) << s.name << ": first differing byte at " << first;
  }
}

// Random patches, complete or cut anywhere: the decoder finds the records
// the model applies, and says where a cut one ends.
TEST(DecodeIps, AgreesWithTheModel) {
  for (const uint32_t seed : ipsfix::Seeds(1, 2000)) {
    // Adds the seed to every failure in this round, so the patch can be made again.
    SCOPED_TRACE("PATCHER_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    ipsfix::IpsWriter w;
    const int records = static_cast<int>(rng() % 6);
    for (int i = 0; i < records; ++i) {
      // A third of the offsets fall on the terminator's value or right beside it; the rest stay
      // below 200, where records often overlap.
      const uint32_t offset = rng() % 3 == 0 ? patch::kTerminator - 1 + rng() % 3 : rng() % 200;
      if (rng() % 2)
        w.Run(offset, rng() % 40, static_cast<uint8_t>(rng()));
      else
        w.Plain(offset, 1 + rng() % 30, static_cast<uint8_t>(rng()));
    }
    Bytes patch = w.Patch();
    // A third of the patches are cut to a length from 0 to the full size, so the cut may fall in
    // the header, in a record or in the terminator.
    if (rng() % 3 == 0) patch.resize(rng() % (patch.size() + 1));
    const Bytes target = testing::RandomBytes(rng() % 100, rng());
    const ipsfix::ModelResult model = ipsfix::ModelApply(patch, target);
    // The variable patch does not hide the namespace here, because a name before :: is looked up
    // among namespaces and types only.
    const IpsPatch decoded = patch::DecodeIps(patch);
    // The size is tested first, since the comparison reads five bytes.
    if (patch.size() < 5 || !std::equal(patch.begin(), patch.begin() + 5, "PATCH")) {
      EXPECT_EQ(decoded.end, patch::IpsEnd::NoHeader);
      continue;
    }
    EXPECT_EQ(decoded.Complete(), model.complete);
    // Records read before a cut are kept, so the counts must agree for incomplete patches too.
    ASSERT_EQ(decoded.records.size(), model.records);
    // In a complete patch, stop is where the terminator begins and after is 3 bytes further on. In
    // a cut one, stop may equal the size, when the cut falls between two records.
    if (decoded.Complete())
      EXPECT_EQ(decoded.after, decoded.stop + 3);
    else
      EXPECT_LE(decoded.stop, patch.size());
  }
}

TEST(DiffIps, MakesCompactPatches) {
  Bytes original(1 << 16, 0);
  Bytes oneByte = original;
  oneByte[5] = 1;
  Bytes longRun = original;
  // Bytes 1000 to 60999, 60000 in all, which still fits the 16-bit count of a single run.
  std::fill(longRun.begin() + 1000, longRun.begin() + 61000, 0xAB);
  Bytes patch;
  std::string error;
  ASSERT_TRUE(DiffIps(original, oneByte, patch, error));
  EXPECT_EQ(patch, Ips({Plain(5, {1})}));
  ASSERT_TRUE(DiffIps(original, longRun, patch, error));
  EXPECT_EQ(patch, Ips({RunRec(1000, 60000, 0xAB)}));
  ASSERT_TRUE(DiffIps(original, original, patch, error));
  // Equal files give only the header and the terminator, not an error.
  EXPECT_EQ(patch, Ips({}));
  // A run across 0xFFFFFF, where records may start no further, stays a run.
  Bytes top(0x1000100, 0x11), zeros = top;
  // Covers 0xFFFF00 to 0x1000FF, the last byte of the file. Split at 0x1000000, the second record
  // would need an offset that three bytes cannot hold.
  std::fill_n(&zeros[0xFFFF00], 0x200, 0);
  ASSERT_TRUE(DiffIps(top, zeros, patch, error));
  EXPECT_EQ(patch, Ips({RunRec(0xFFFF00, 0x200, 0)}));
}

TEST(RecordTable, ListsEveryRecordWithWhatItOverlaps) {
  Bytes patch =
      Ips({Plain(0x10, {1, 2, 3}), RunRec(0x12, 4, 9), RunRec(0x40, 0, 1), Plain(0xFFFFFF, {7}), Plain(0x11, {5})});
  IpsPatch p;
  std::string error;
  ASSERT_TRUE(ParseIps(patch, 0, p, error)) << error;
  // The end column is the last byte written, so record 1 covers 0x10 to 0x12. It shares 0x12 with
  // record 2 and 0x11 with record 5, while 2 and 5 do not meet. An empty run writes nothing and
  // has no end.
  EXPECT_EQ(RecordTable(p),
            "record  offset    size   kind  end       overlaps\n"
            "     1  0x000010      3  data  0x000012  2, 5\n"
            "     2  0x000012      4  run   0x000015  1\n"
            "     3  0x000040      0  run   -         -\n"
            "     4  0xFFFFFF      1  data  0xFFFFFF  -\n"
            "     5  0x000011      1  data  0x000011  1\n");
  // Many records over one place: a few by number, the rest counted.
  ipsfix::IpsWriter pile;
  for (int i = 0; i < 10; ++i) pile.Plain(5, {1});
  ASSERT_TRUE(ParseIps(pile.Patch(), 0, p, error)) << error;
  // The first row has nine others at the same byte: three are named and 6 counted. Matching the
  // whole row with its line break also checks that nothing follows.
  EXPECT_NE(RecordTable(p).find("     1  0x000005      1  data  0x000005  2, 3, 4 and 6 more\n"), std::string::npos)
      << RecordTable(p);
}

TEST(DiffIps, RefusesWhatIpsCannotExpress) {
  struct Case {
    const char* what;
    size_t originalSize, modifiedSize;
    size_t changeAt;  // SIZE_MAX: none
    const char* message;
  };
  // The last byte a patch can write is 0xFFFFFF + 0xFFFF - 1 = 0x100FFFD, from a record of the
  // greatest size at the highest offset. The growing file ends one byte beyond that.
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
