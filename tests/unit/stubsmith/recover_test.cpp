// A patch in place cut off half-way by a kill: what stubsmith then does with
// the file (recover, apply in place) and what it refuses to read as it is.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/backend.h"
#endif

#include "patch/undo_journal.h"
#include "tests/fixtures/bps/bps_model.h"
#include "tests/fixtures/ips/ips_model.h"
#include "tests/fixtures/ips/ips_writer.h"
#include "tests/unit/stubsmith/cli_fixture.h"

namespace stubsmith {
namespace {

using testing::CliTest;

#ifndef _WIN32

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int changes = 0, killAt = 0;

class Recover : public CliTest {
 protected:
  // t.bin patched by `stubsmith apply` in a child killed before the change
  // that comes when the target is half patched.
  void KilledHalfWay() {
    Bytes patch;
    ipsfix::IpsWriter w;
    for (uint32_t at = 0; at < 40; ++at) w.Plain(at * 1000, 10, static_cast<uint8_t>(at));
    patch = w.Patch();
    Write("p.ips", patch);
    original = ::stubsmith::testing::RandomBytes(50000, 3);
    patched = ipsfix::ModelApply(patch, original).target;
    Write("t.bin", original);
    rtl::File::Tuning before = rtl::File::Tune({4, 1});  // every record its own write
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      rtl::os::BeforeChange = [] {
        if (changes++ == killAt) _exit(77);
        return 0;
      };
      Run("apply", {P("p.ips"), P("t.bin")});
      _exit(0);
    }
    rtl::File::Tune(before);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 77);
    ASSERT_NE(Read("t.bin"), original);
    ASSERT_NE(Read("t.bin"), patched);
    ASSERT_TRUE(fs::exists(P("t.bin_undo")));
  }
  Bytes original, patched;
};

TEST_F(Recover, TheCommandsThatReadAFileAsItIsRefuseOne) {
  killAt = 20;
  KilledHalfWay();
  const Bytes half = Read("t.bin");
  Write("m.bin", patched);
  Write("p.bps", bpsfix::PatchWriter(half.size(), 1).SourceRead(1).Finish(half, {half[0]}));
  const struct {
    std::string command;
    std::vector<std::string> words;
  } cases[] = {
      {"apply", {P("p.ips"), P("t.bin"), "-o", P("out.bin")}},
      // A BPS result would replace the file the journal then writes into.
      {"apply", {P("p.bps"), P("t.bin"), "-o", P("out.bin")}},
      {"apply", {P("p.bps"), P("t.bin")}},
      {"verify", {P("p.ips"), P("t.bin"), P("m.bin")}},
      {"diff", {P("t.bin"), P("m.bin"), "-o", P("d.ips")}},
      {"make", {"--ips", P("p.ips"), "-o", P("Fix.exe"), "--stub", P("patcher.exe"), "--original", P("t.bin")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(Run(c.command, c.words), kExitBadInput);
    EXPECT_TRUE(Contains(err_, P("t.bin_undo") + " holds an interrupted patch of it; stubsmith recover " + P("t.bin")))
        << err_;
  }
  EXPECT_EQ(Read("t.bin"), half);
  EXPECT_FALSE(fs::exists(P("out.bin")) || fs::exists(P("d.ips")) || fs::exists(P("Fix.exe")));
}

TEST_F(Recover, RecoverPutsTheFileBack) {
  killAt = 25;
  KilledHalfWay();
  EXPECT_EQ(Run("recover", {P("t.bin")}), kExitOk) << err_;
  EXPECT_EQ(out_, "recovered " + P("t.bin") + ": An interrupted patch of this file was undone.\n");
  EXPECT_EQ(Read("t.bin"), original);
  EXPECT_FALSE(fs::exists(P("t.bin_undo")));
  EXPECT_EQ(Run("recover", {P("t.bin")}), kExitOk);
  EXPECT_EQ(out_, "nothing to put back: no undo journal beside " + P("t.bin") + "\n");
  // The program the journal names is gone: the patch given instead.
  killAt = 25;
  KilledHalfWay();
  fs::rename(P("p.ips"), P("q.ips"));
  EXPECT_EQ(Run("recover", {P("t.bin")}), kExitBadInput);
  EXPECT_TRUE(Contains(err_, "cannot be checked without its patch program; t.bin_undo is kept.")) << err_;
  EXPECT_EQ(Run("recover", {P("t.bin"), P("q.ips")}), kExitOk) << err_;
  EXPECT_EQ(Read("t.bin"), original);
}

TEST_F(Recover, ApplyInPlaceUndoesTheCutOffPatchFirst) {
  killAt = 30;
  KilledHalfWay();
  EXPECT_EQ(Run("apply", {P("p.ips"), P("t.bin")}), kExitOk) << err_;
  EXPECT_TRUE(Contains(err_, "the program shows: An interrupted patch of this file was undone.")) << err_;
  EXPECT_EQ(Read("t.bin"), patched);
  EXPECT_FALSE(fs::exists(P("t.bin_undo")));
}

#endif  // _WIN32

// The file looked at is the one named, also beyond ASCII (on Windows a path
// made from the narrow word read it in the code page, and looked for the
// journal of another name).
TEST_F(CliTest, RecoverLooksBesideTheFileNamed) {
  const std::string name = P("") + "\xC3\xBC.bin";  // u with diaeresis, in UTF-8
  std::string error;
  const Bytes some = {1, 2, 3};
  ASSERT_TRUE(tools::WriteFileAtomically(name, some, error)) << error;
  ASSERT_TRUE(tools::WriteFileAtomically(name + "_undo", some, error)) << error;  // not a journal of ours
  EXPECT_EQ(Run("recover", {name}), kExitOk) << err_;
  EXPECT_EQ(out_, "nothing to put back: no undo journal beside " + name + "\n");
}

}  // namespace
}  // namespace stubsmith
