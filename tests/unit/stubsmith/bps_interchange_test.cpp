// BPS between stubsmith and Flips, both ways: every patch stubsmith makes
// applies exactly with Flips, and every patch Flips makes, in each of its
// creation styles (and with a manifest), applies exactly with stubsmith, to
// a copy and in place, and inside a shipped copy through the program's own
// passes. Skipped where Flips is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "tests/unit/stubsmith/cli_fixture.h"

namespace stubsmith {
namespace {

using testing::CliTest;

std::string Flips() {
  const char* env = std::getenv("FLIPS");
  return env != nullptr ? env : "/work/shared/peers/flips";
}

// The styles this Flips lists in its help.
std::vector<std::string> FlipsStyles() {
  std::vector<std::string> styles;
  const std::string command = Flips() + " --help 2>&1";
  std::string help;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) help.append(buffer, n);
    pclose(pipe);
  }
  for (const char* style : {"--bps", "--bps-delta", "--bps-linear", "--bps-delta-moremem"})
    if (help.find(std::string(style) + ",") != std::string::npos ||
        help.find(std::string(style) + " ") != std::string::npos ||
        help.find(std::string(style) + ":") != std::string::npos)
      styles.push_back(style);
  return styles;
}

// Pairs of the shapes real ones have. The sizes avoid 512 more than a
// multiple of 32 KiB, where Flips takes the first 512 bytes for a copier's
// header; --exact says so too.
std::vector<std::pair<Bytes, Bytes>> Pairs() {
  std::mt19937 rng(32);
  Bytes base = testing::RandomBytes(300001, 9);
  for (size_t i = 0; i < base.size(); ++i)
    if (i > 64 && rng() % 3 == 0) base[i] = base[i - 1 - rng() % 64];  // some repeats, as code has
  Bytes edited = base, grown = base, shrunk(base.begin() + 1000, base.end() - 5000);
  for (size_t i = 7; i < edited.size(); i += 3001) edited[i] ^= 0x5A;
  grown.insert(grown.begin() + 150000, 16, 0xEE);
  grown.insert(grown.end(), base.begin(), base.begin() + 40000);
  return {{base, edited}, {base, grown}, {base, shrunk}, {Bytes{}, Bytes(7777, 0)}, {base, Bytes{}}, {base, base}};
}

class BpsInterchange : public CliTest {
 protected:
  void SetUp() override {
    if (!fs::exists(Flips())) GTEST_SKIP() << "Flips is not installed at " << Flips() << ": interchange not tested";
    CliTest::SetUp();
  }
  int Sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
};

TEST_F(BpsInterchange, FlipsAppliesWhatStubsmithMakes) {
  int index = 0;
  for (const auto& [a, b] : Pairs()) {
    SCOPED_TRACE("pair " + std::to_string(index++));
    Write("a", a);
    Write("b", b);
    ASSERT_EQ(Run("diff", {P("a"), P("b"), "-o", P("s.bps")}), kExitOk) << err_;
    fs::remove(P("out"));
    ASSERT_EQ(Sh(Flips() + " --apply --exact " + P("s.bps") + " " + P("a") + " " + P("out")), 0);
    EXPECT_EQ(Read("out"), b);
  }
}

TEST_F(BpsInterchange, StubsmithAppliesWhatFlipsMakes) {
  std::vector<std::string> styles = FlipsStyles();
  ASSERT_FALSE(styles.empty());
  int index = 0;
  for (const auto& [a, b] : Pairs()) {
    Write("a", a);
    Write("b", b);
    bool flipsApplies = false;
    for (const std::string& style : styles) {
      SCOPED_TRACE("pair " + std::to_string(index) + " " + style);
      fs::remove(P("f.bps"));
      ASSERT_EQ(Sh(Flips() + " --create --exact " + style + " " + P("a") + " " + P("b") + " " + P("f.bps")), 0);
      fs::remove(P("out"));
      // Some patches Flips makes it refuses itself: for an empty result every
      // style writes an action after the end, and the linear style writes a
      // TargetCopy from before the start for a run from an empty original.
      // Those must be refused here too.
      flipsApplies = Sh(Flips() + " --apply --exact " + P("f.bps") + " " + P("a") + " " + P("out")) == 0;
      if (!flipsApplies) {
        EXPECT_EQ(Run("apply", {P("f.bps"), P("a"), "-o", P("out")}), kExitBadInput);
        EXPECT_FALSE(fs::exists(P("out")));
        continue;
      }
      fs::remove(P("out"));
      ASSERT_EQ(Run("apply", {P("f.bps"), P("a"), "-o", P("out")}), kExitOk) << err_;
      EXPECT_EQ(Read("out"), b);
      ASSERT_EQ(Run("check", {P("f.bps")}), kExitOk) << err_;
      ASSERT_EQ(Run("verify", {P("f.bps"), P("a"), P("b")}), kExitOk) << err_;
      // Inside a copy, through the program's own passes and its decoder.
      ASSERT_EQ(Run("make", {"--patch", P("f.bps"), "-o", P("C.exe"), "--stub", P("patcher.exe"), "--overwrite"}),
                kExitOk)
          << err_;
      ASSERT_EQ(Run("verify", {P("C.exe"), P("a"), P("b")}), kExitOk) << err_;
    }
    // In place: the target becomes the result, and its name never holds
    // anything else.
    Write("t", a);
    if (flipsApplies) {
      ASSERT_EQ(Run("apply", {P("f.bps"), P("t")}), kExitOk) << err_;
      EXPECT_EQ(Read("t"), b);
    }
    ++index;
  }
  // A manifest travels as the patch's metadata, which applying skips.
  Write("a", Pairs()[1].first);
  Write("b", Pairs()[1].second);
  Write("m.xml", {'<', 'm', '/', '>'});
  ASSERT_EQ(
      Sh(Flips() + " --create --exact --bps --manifest=" + P("m.xml") + " " + P("a") + " " + P("b") + " " + P("m.bps")),
      0);
  ASSERT_EQ(Run("check", {P("m.bps")}), kExitOk) << err_;
  EXPECT_NE(out_.find("metadata: 4 bytes"), std::string::npos) << out_;
  ASSERT_EQ(Run("apply", {P("m.bps"), P("a"), "-o", P("out"), "--overwrite"}), kExitOk) << err_;
  EXPECT_EQ(Read("out"), Pairs()[1].second);
  ASSERT_EQ(Run("make", {"--patch", P("m.bps"), "-o", P("M.exe"), "--stub", P("patcher.exe")}), kExitOk) << err_;
  ASSERT_EQ(Run("verify", {P("M.exe"), P("a"), P("b")}), kExitOk) << err_;
}

}  // namespace
}  // namespace stubsmith
