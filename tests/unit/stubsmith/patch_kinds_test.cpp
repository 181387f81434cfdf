// The table of patch formats: every row made by diff, told apart by its
// header, checked and applied through the commands back to the modified
// file, alone and carried by a shipped copy; and rows that cannot be
// mistaken for each other.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/unit/stubsmith/cli_fixture.h"
#include "tools/stubsmith/ship/patch_kinds.h"

namespace stubsmith {
namespace {

using testing::CliTest;

TEST(PatchKinds, RowsCannotBeMistakenForEachOther) {
  for (size_t i = 0; i < PatchKindCount(); ++i) {
    const PatchKind& a = *PatchKinds()[i];
    for (size_t j = 0; j < PatchKindCount(); ++j) {
      if (i == j) continue;
      const PatchKind& b = *PatchKinds()[j];
      // A header that starts another would take the other's files.
      EXPECT_NE(std::strncmp(a.header, b.header, std::strlen(a.header)), 0) << a.name << " and " << b.name;
      EXPECT_STRNE(a.extension, b.extension) << a.name << " and " << b.name;
      EXPECT_STRNE(a.option, b.option) << a.name << " and " << b.name;
    }
    // A file read where it is is checked and written by the row alone.
    EXPECT_EQ(a.checkFile != nullptr, a.writeResult != nullptr) << a.name;
  }
}

class PatchKindsTest : public CliTest {};

// Seeded pairs: the modified file is the original with some bytes changed
// and a tail added (a pair every format can say), so the expected result is
// the modified file itself.
TEST_F(PatchKindsTest, EveryRowDiffsChecksAppliesAndShipsBack) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    const Bytes original = testing::RandomBytes(3000 + random() % 2000, seed);
    Bytes modified = original;
    for (int edit = 0; edit < 8; ++edit) modified[random() % modified.size()] ^= 1 + random() % 255;
    modified.resize(modified.size() + random() % 64, static_cast<uint8_t>(random()));
    Write("a.bin", original);
    Write("b.bin", modified);
    for (size_t i = 0; i < PatchKindCount(); ++i) {
      const PatchKind& kind = *PatchKinds()[i];
      SCOPED_TRACE(std::string(kind.name) + ", seed " + std::to_string(seed));
      const std::string patch = std::string("p") + kind.extension;
      ASSERT_EQ(Run("diff", {P("a.bin"), P("b.bin"), "-o", P(patch)}), kExitOk) << err_;
      EXPECT_EQ(KindOf(Read(patch)), &kind);
      EXPECT_EQ(FileReadWhereItIs(P(patch)) != nullptr, kind.ReadWhereItIs());
      EXPECT_EQ(Run("check", {P(patch)}), kExitOk) << err_;
      fs::remove(P("out.bin"));
      ASSERT_EQ(Run("apply", {P(patch), P("a.bin"), "-o", P("out.bin")}), kExitOk) << err_;
      EXPECT_EQ(Read("out.bin"), modified);
      EXPECT_EQ(Run("verify", {P(patch), P("a.bin"), P("b.bin")}), kExitOk) << err_;
      // Carried by a shipped copy, and read back out of it.
      ASSERT_EQ(Run("make", {"--patch", P(patch), "-o", P("Fix.exe"), "--stub", P("patcher.exe"), "--overwrite"}),
                kExitOk)
          << err_;
      EXPECT_EQ(Run("verify", {P("Fix.exe"), P("a.bin"), P("b.bin")}), kExitOk) << err_;
      fs::remove(P("x.bin"));
      ASSERT_EQ(Run("extract", {P("Fix.exe"), "-o", P("x.bin")}), kExitOk) << err_;
      EXPECT_EQ(Read("x.bin"), Read(patch));
    }
  }
}

}  // namespace
}  // namespace stubsmith
