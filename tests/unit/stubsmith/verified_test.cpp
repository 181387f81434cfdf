// Verified copies on stubsmith's side: the check record in the stub's
// FILECHECK resource, and what no record can hold.
#include <gtest/gtest.h>

#include <random>

#include "tests/fixtures/ips/ips_model.h"
#include "tests/fixtures/ips/ips_writer.h"
#include "tests/unit/stubsmith/fixtures.h"
#include "tools/stubsmith/formats/pe.h"
#include "tools/stubsmith/ship/shipped.h"
#include "tools/stubsmith/ship/verified.h"

namespace stubsmith {
namespace {

// Builds small stubs and patches in memory, runs stubsmith's copying and checking functions on
// them, and compares the results byte by byte or by error text. A record handed to MakeShippedCopy
// has to land in the stub's resource and come back through ReadCheckRecord. GapsPastTheEnd is held
// against a model that applies the same patch, and the other tests pin down refusals and their
// messages. The copies share this fixed date, so a date cannot make two of them differ.
const StampDate kDate{2, 24, 2018, 21, 9, 24};

TEST(VerifiedCopy, TheRecordIsTheOnlyDifferenceAndReadsBack) {
  const Bytes stub = testing::BuildStub();
  const Bytes ips = ipsfix::IpsWriter().Plain(1, {7, 8}).Patch();
  MakeOutput plain, verified;
  std::string error;
  ASSERT_TRUE(MakeShippedCopy({stub, ips, std::nullopt, kDate}, plain, error)) << error;
  const patch::CheckRecord record{{36, 0x5393AD53}, {38, 0x01D9B5DB}};
  ASSERT_TRUE(MakeShippedCopy({stub, ips, std::nullopt, kDate, false, record}, verified, error)) << error;

  FileSpan span;
  // The span is looked up in the input stub and then used on both outputs, so the comparison
  // relies on the resource staying at the same offset in a copy.
  ASSERT_TRUE(FindNamedResource(stub, 10, "FILECHECK", span, error)) << error;
  // Four mark bytes, then the original's pair and the result's, each number in 32 bits with the
  // low byte first: 0x5393AD53 becomes 53 AD 93 53.
  const Bytes want = {'C', 'H', 'K', '1', 36, 0, 0, 0, 0x53, 0xAD, 0x93, 0x53, 38, 0, 0, 0, 0xDB, 0xB5, 0xD9, 0x01};
  ASSERT_EQ(verified.file.size(), plain.file.size());
  for (size_t i = 0; i < plain.file.size(); ++i) {
    const bool inRecord = i >= span.offset && i < span.offset + span.size;
    ASSERT_EQ(verified.file[i], inRecord ? want[i - span.offset] : plain.file[i]) << "byte " << i;
  }
  EXPECT_FALSE(ReadCheckRecord(plain.file)) << "the plain program's zero-filled record reads as none";
  const auto back = ReadCheckRecord(verified.file);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->original, record.original);
  EXPECT_EQ(back->result, record.result);
}

// Over seeded random patches: the model applies each record to a marked
// file, and every position past the original's end that no record marked is
// one of the gap's zeros.
TEST(GapsPastTheEnd, CountsThePositionsNoRecordWrites) {
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  for (int round = 0; round < 300; ++round) {
    const size_t originalSize = rng() % 200;
    ipsfix::IpsWriter writer;
    for (int n = static_cast<int>(rng() % 6); n > 0; --n) {
      const uint32_t offset = rng() % 400, length = rng() % 40;
      if (rng() % 3 == 0)
        writer.Run(offset, length, 1);
      else if (length > 0)
        writer.Plain(offset, length, 1);
    }
    const Bytes ips = writer.Patch();
    IpsPatch patch;
    std::string error;
    ASSERT_TRUE(ParseIps(ips, 0, patch, error)) << error;
    // Original and records consist of 1s, so a 0 past the original's end can only be a gap. With
    // 10 original bytes and one record of 3 at offset 15, positions 10 to 14 give zeros = 5, first
    // = 10 and next = 15.
    const Bytes marked = ipsfix::ModelApply(ips, Bytes(originalSize, 1)).target;
    uint64_t zeros = 0, first = 0;
    for (size_t i = originalSize; i < marked.size(); ++i)
      if (marked[i] == 0 && zeros++ == 0) first = i;
    const PastTheEnd got = GapsPastTheEnd(patch, originalSize);
    ASSERT_EQ(got.gapBytes, zeros) << "seed " << seed << " round " << round;
    if (zeros > 0) {
      EXPECT_EQ(got.firstGap, first) << "seed " << seed << " round " << round;
      size_t next = first;
      while (marked[next] == 0) ++next;
      EXPECT_EQ(got.firstRecordPast, next) << "seed " << seed << " round " << round;
    }
  }
}

TEST(VerifiedCopy, AStubWithoutTheResourceIsRefusedOnlyForAVerifiedCopy) {
  testing::StubShape shape;
  shape.checkResource = false;
  const Bytes stub = testing::BuildStub(shape);
  const Bytes ips = ipsfix::IpsWriter().Plain(1, {7}).Patch();
  MakeOutput made;
  std::string error;
  EXPECT_TRUE(MakeShippedCopy({stub, ips, std::nullopt, kDate}, made, error)) << error;
  // A default record still asks for a verified copy: what counts is that the optional holds one,
  // not the values in it.
  EXPECT_FALSE(MakeShippedCopy({stub, ips, std::nullopt, kDate, false, patch::CheckRecord{}}, made, error));
  EXPECT_NE(error.find("FILECHECK"), std::string::npos) << error;
  EXPECT_EQ(made.culprit, MakeOutput::Input::Stub);
}

TEST(VerifiedCopy, RefusesWhatNoPatchOrRecordCanHold) {
  patch::CheckRecord record;
  std::string error;
  const Bytes small(10, 1), grown(kIpsReach + 1, 2), sameSize(kIpsReach + 1, 3);
  EXPECT_FALSE(MakeCheckRecord(small, grown, record, error));
  EXPECT_NE(error.find("16 MiB + 64 KiB"), std::string::npos) << error;
  // Every byte differs here too, so the sizes decide: a result as long as its original passes even
  // beyond kIpsReach.
  EXPECT_TRUE(MakeCheckRecord(sameSize, grown, record, error)) << "a large original may stay large";
  EXPECT_EQ(record.original, StampOf(sameSize));

  EXPECT_TRUE(SameResult(small, small, error));
  // The modified file comes first and the patch's result second, as the length message below
  // shows. Offsets count from 0, so a differing third byte is at 0x2.
  EXPECT_FALSE(SameResult(Bytes{1, 2, 3}, Bytes{1, 2, 4}, error));
  EXPECT_EQ(error, "they first differ at 0x2");
  EXPECT_FALSE(SameResult(Bytes{1, 2}, Bytes{1, 2, 3}, error));
  EXPECT_EQ(error, "the patch makes 3 bytes, the modified file has 2");
}

}  // namespace
}  // namespace stubsmith
