// Plain .bps files through the commands: apply to a copy and in place (with
// its backup), check and verify, and the refusals, which leave every file as
// it was and no temporary behind.
#include <gtest/gtest.h>

#include "tests/fixtures/bps/bps_model.h"
#include "tests/unit/stubsmith/cli_fixture.h"

namespace stubsmith {
namespace {

using testing::CliTest;

class BpsFileTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    original_ = testing::RandomBytes(5000, 11);
    result_ = original_;
    result_.insert(result_.begin() + 2000, {9, 9, 9});
    result_.resize(4000);
    Write("a.bin", original_);
    Write("b.bin", result_);
    ASSERT_EQ(Run("diff", {P("a.bin"), P("b.bin"), "-o", P("p.bps")}), kExitOk) << err_;
  }
  void ExpectNoTemporary() {
    for (const auto& entry : fs::directory_iterator(dir_))
      EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "left behind: " << entry.path();
  }
  Bytes original_, result_;
};

TEST_F(BpsFileTest, AppliesToACopyAndInPlaceWithItsBackup) {
  ASSERT_EQ(Run("apply", {P("p.bps"), P("a.bin"), "-o", P("out.bin")}), kExitOk) << err_;
  EXPECT_EQ(Read("out.bin"), result_);
  EXPECT_EQ(Read("a.bin"), original_);
  Write("t.bin", original_);
  Write("t.bin_backup", {1});  // taken: the backup goes to the next free name
  ASSERT_EQ(Run("apply", {P("p.bps"), P("t.bin"), "--backup"}), kExitOk) << err_;
  EXPECT_EQ(Read("t.bin"), result_);
  EXPECT_EQ(Read("t.bin_backup2"), original_);
  EXPECT_EQ(Read("t.bin_backup"), Bytes{1});
  EXPECT_NE(out_.find("backup: " + P("t.bin_backup2")), std::string::npos) << out_;
  ASSERT_EQ(Run("verify", {P("p.bps"), P("a.bin"), P("b.bin")}), kExitOk) << err_;
  ASSERT_EQ(Run("check", {P("p.bps")}), kExitOk) << err_;
  EXPECT_NE(out_.find(": BPS patch\npatch name: p\nmade for: 5000 bytes, CRC-32 "), std::string::npos) << out_;
  EXPECT_NE(out_.find("result: 4000 bytes, CRC-32 "), std::string::npos) << out_;
  ExpectNoTemporary();
}

#ifndef _WIN32
// In place through a link, in another folder than its file: the file the
// link names is patched, whatever the patch's format, and the link stays a
// link (a BPS result takes the place of that file, not of the link).
TEST_F(BpsFileTest, InPlaceThroughALinkPatchesTheFileItNames) {
  ASSERT_EQ(Run("make", {"--patch", P("p.bps"), "-o", P("Fix.exe"), "--stub", P("patcher.exe")}), kExitOk) << err_;
  ASSERT_EQ(Run("diff", {P("a.bin"), P("b.bin"), "-o", P("p.ips")}), kExitBadInput) << "IPS cannot cut a file";
  Bytes grown = original_;
  grown[100] ^= 0xFF;
  grown.push_back(7);
  Write("c.bin", grown);
  ASSERT_EQ(Run("diff", {P("a.bin"), P("c.bin"), "-o", P("p.ips")}), kExitOk) << err_;
  const struct {
    const char* patch;
    const Bytes& result;
  } cases[] = {{"p.bps", result_}, {"Fix.exe", result_}, {"p.ips", grown}};
  fs::create_directory(P("real"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patch);
    Write("real/t.bin", original_);
    fs::remove(P("link.bin"));
    fs::create_symlink("real/t.bin", P("link.bin"));
    ASSERT_EQ(Run("apply", {P(c.patch), P("link.bin")}), kExitOk) << err_;
    EXPECT_EQ(out_, "patched " + P("link.bin") + "\n");
    EXPECT_TRUE(fs::is_symlink(P("link.bin")));
    EXPECT_TRUE(Read("real/t.bin") == c.result);
    EXPECT_EQ(std::distance(fs::directory_iterator(P("real")), fs::directory_iterator()), 1) << "left beside the file";
  }
  ExpectNoTemporary();
}
#endif

// A name beyond ASCII keeps its characters in its backup's name (on
// Windows a path made again from a narrow string read them in the code page).
TEST_F(BpsFileTest, BackupOfANameBeyondAsciiKeepsIt) {
  const std::string name = P("") + "\xC3\xBC.bin";  // u with diaeresis, in UTF-8
  std::string error;
  ASSERT_TRUE(tools::WriteFileAtomically(name, original_, error)) << error;
  ASSERT_EQ(Run("apply", {P("p.bps"), name, "--backup"}), kExitOk) << err_;
  Bytes backup;
  EXPECT_TRUE(tools::ReadWholeFile(name + "_backup", backup, error)) << error;
  EXPECT_TRUE(backup == original_);
  EXPECT_NE(out_.find("backup: " + name + "_backup\n"), std::string::npos) << out_;
}

TEST_F(BpsFileTest, RefusalsLeaveEveryFileAsItWas) {
  Bytes other = original_;
  other[10] ^= 1;
  Write("other.bin", other);
  Write("short.bin", Bytes(original_.begin(), original_.end() - 1));
  Bytes damaged = Read("p.bps");
  damaged[damaged.size() / 2] ^= 0x40;
  Write("damaged.bps", damaged);
  Bytes cut = Read("p.bps");
  cut.resize(cut.size() - 3);
  Write("cut.bps", cut);
  const std::string notFor = "is not the file the patch was made for (5000 bytes, CRC-32 ";
  const std::vector<testing::CommandCase> cases = {
      {"another file of the size",
       "apply",
       {P("p.bps"), P("other.bin"), "-o", P("out.bin")},
       kExitBadInput,
       P("other.bin") + " " + notFor},
      {"another size, in place", "apply", {P("p.bps"), P("short.bin"), "--backup"}, kExitBadInput, "its size differs"},
      {"in place, another file",
       "apply",
       {P("p.bps"), P("other.bin")},
       kExitBadInput,
       "its CRC-32 differs; " + P("other.bin") + " is unchanged"},
      {"a damaged patch", "apply", {P("damaged.bps"), P("a.bin")}, kExitBadInput, P("damaged.bps") + ": "},
      {"a cut patch", "check", {P("cut.bps")}, kExitBadInput, "cut short"},
      {"verify of another file", "verify", {P("p.bps"), P("other.bin"), P("b.bin")}, kExitBadInput, notFor},
      {"verify against another result", "verify", {P("p.bps"), P("a.bin"), P("a.bin")}, kExitBadInput, "differs"},
  };
  for (const testing::CommandCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.command, c.words), c.code);
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
  }
  EXPECT_FALSE(fs::exists(P("out.bin")));
  EXPECT_FALSE(fs::exists(P("short.bin_backup")));
  EXPECT_EQ(Read("other.bin"), other);
  EXPECT_EQ(Read("a.bin"), original_);
  ExpectNoTemporary();
}

}  // namespace
}  // namespace stubsmith
