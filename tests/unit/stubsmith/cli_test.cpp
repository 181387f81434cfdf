// The commands end to end on temporary files: exit codes, messages, and no
// output file after a refusal.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/fixtures/bps/bps_model.h"
#include "tests/fixtures/ips/ips_model.h"
#include "tests/fixtures/ips/ips_writer.h"
#include "tests/unit/stubsmith/cli_fixture.h"

namespace stubsmith {
namespace {

using testing::CliTest;
using testing::CommandCase;

// Takes one patch through the whole chain: diff writes it, make puts it in a copy, check describes
// that copy, and extract takes the patch out again. Each step reads the files the step before it
// left, so the order is fixed, and ASSERT stops the test at the first command that fails.
TEST_F(CliTest, DiffMakeCheckExtractRoundTrip) {
  Bytes original = testing::RandomBytes(50000, 3), modified = original;
  // Flips every bit at 11, 512, 1013 and so on, 100 single bytes in all, so each is sure to differ
  // from the original and lies far from the next one.
  for (size_t i = 11; i < modified.size(); i += 501) modified[i] ^= 0xFF;
  // Growing from 50000 to 52000 bytes makes the patch write past the original's end, which IPS
  // allows, unlike shrinking.
  modified.resize(52000, 0x10);
  Write("orig.bin", original);
  Write("mod.bin", modified);
  ASSERT_EQ(Run("diff", {P("orig.bin"), P("mod.bin"), "-o", P("p.ips")}), kExitOk) << err_;
  // The input is named Fix-info.txt on purpose: the companion must come out as Fix.txt, named
  // after --out and not after the file given to --info.
  Write("Fix-info.txt", {'h', 'i'});
  ASSERT_EQ(Run("make", {"--ips", P("p.ips"), "--out", P("Fix.exe"), "--stub", P("patcher.exe"), "--info",
                         P("Fix-info.txt"), "--date", "02/24/2018 21:9:24"}),
            kExitOk)
      << err_;
  EXPECT_NE(out_.find("patch name Fix"), std::string::npos) << out_;
  // Plain ASCII without line ends needs no conversion, so the companion must equal the input byte
  // for byte.
  EXPECT_EQ(Read("Fix.txt"), (Bytes{'h', 'i'}));
  EXPECT_NE(err_.find("note: the program finds Fix.txt by its own file name, in the folder it is started from: ship "
                      "it beside Fix.exe under this name; a renamed copy shows its built-in lines"),
            std::string::npos)
      << err_;
  ASSERT_EQ(Run("check", {P("Fix.exe")}), kExitOk) << err_;
  EXPECT_NE(out_.find("patch name: Fix\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("text: not embedded (the program shows Fix.txt from the folder it is started in"),
            std::string::npos)
      << out_;
  EXPECT_NE(out_.find("music: not embedded (the program plays Fix.xm from the folder"), std::string::npos) << out_;
  // The date comes back just as it was typed, with the hour 9 and no leading zero added.
  EXPECT_NE(out_.find("date line: Date of creation: 02/24/2018 21:9:24\n"), std::string::npos) << out_;
  EXPECT_EQ(out_.find("warning"), std::string::npos) << out_;
  ASSERT_EQ(Run("extract", {P("Fix.exe"), "-o", P("back.ips")}), kExitOk) << err_;
  // The embedded patch must be the very bytes that diff wrote. This also lets the next check on
  // back.ips stand for p.ips.
  EXPECT_EQ(Read("back.ips"), Read("p.ips"));
  Bytes applied = original;
  // The test's own IPS model applies the patch here, so a mistake shared by the tool's writer and
  // its reader would still show.
  EXPECT_EQ(ipsfix::ModelApply(Read("back.ips"), original).target, modified);
  // Runs after several commands have written their outputs, so a temporary file that any of them
  // failed to rename or remove is caught.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "left behind: " << entry.path();
  // Identical inputs are no error: the command succeeds, and only a note on stderr tells the user.
  ASSERT_EQ(Run("diff", {P("orig.bin"), P("orig.bin"), "-o", P("none.ips")}), kExitOk) << err_;
  EXPECT_NE(err_.find("stubsmith diff: note: the two files are identical"), std::string::npos) << err_;
  // Made again without --info: the Fix.txt of the first run would still be shown.
  ASSERT_EQ(Run("make", {"--ips", P("p.ips"), "--out", P("Fix.exe"), "--stub", P("patcher.exe")}), kExitOk) << err_;
  EXPECT_NE(err_.find("Fix.txt is already beside the output and the program will show it"), std::string::npos) << err_;
}

// The output's extension chooses between IPS and BPS, and --ips or --bps overrules it. Each patch
// is read by the test's own model of the expected format.
TEST_F(CliTest, DiffWritesTheFormatItsOutputNames) {
  const Bytes original = testing::RandomBytes(30000, 4);
  Bytes shorter(original.begin(), original.begin() + 20000);
  // The result is 20003 bytes against 30000, so only BPS can express it. The three inserted bytes
  // also shift everything after offset 5000, so the files do not simply line up.
  shorter.insert(shorter.begin() + 5000, {1, 2, 3});
  Write("orig.bin", original);
  Write("short.bin", shorter);
  struct Case {
    std::vector<std::string> words;
    bool bps;
  };
  // In order: the extension .bps, the same in capitals, an option against the extension .ips, an
  // extension that names no format and so gives IPS, and an option against the extension .bps.
  for (const Case& c : std::vector<Case>{{{"-o", P("p.bps")}, true},
                                         {{"-o", P("P.BPS")}, true},
                                         {{"-o", P("p.ips"), "--bps"}, true},
                                         {{"-o", P("p.bin")}, false},
                                         {{"-o", P("p.bps"), "--ips"}, false}}) {
    SCOPED_TRACE(c.words[1]);
    // The IPS cases compare the original with itself, because short.bin would be refused as a
    // shrinking diff before the choice of format could be seen.
    std::vector<std::string> words = {P("orig.bin"), P(c.bps ? "short.bin" : "orig.bin")};
    words.insert(words.end(), c.words.begin(), c.words.end());
    ASSERT_EQ(Run("diff", words), kExitOk) << err_;
    // words[1] is the full path given after -o, while Read puts the test folder in front of its
    // argument, so only the file name is passed on.
    const Bytes patch = Read(fs::path(c.words[1]).filename().string());
    if (c.bps) {
      const bpsfix::ModelResult model = bpsfix::ModelApply(patch, original);
      ASSERT_TRUE(model.ok) << model.why;
      EXPECT_EQ(model.target, shorter);
    } else {
      EXPECT_TRUE(ipsfix::ModelApply(patch, original).complete);
    }
    // Without this the p.ips of the third case would still be there for the check below that a
    // refused diff leaves no p.ips. It also lets the first and last cases both start without a
    // p.bps.
    fs::remove(c.words[1]);
  }
  // What IPS cannot say is refused, with the way to say it.
  EXPECT_EQ(Run("diff", {P("orig.bin"), P("short.bin"), "-o", P("p.ips")}), kExitBadInput);
  EXPECT_NE(err_.find("cannot shrink a file; a BPS patch can: give the output the extension .bps (or add --bps)"),
            std::string::npos)
      << err_;
  EXPECT_FALSE(fs::exists(P("p.ips")));
  // The two options contradict each other, so this is a usage error and not a matter of which one
  // came last.
  EXPECT_EQ(Run("diff", {P("orig.bin"), P("short.bin"), "-o", P("p.bps"), "--ips", "--bps"}), kExitBadUsage);
}

// Each row of the table is one refusal: its exit code, a part of its message on stderr, and no
// output. The exit code separates a wrong command line (kExitBadUsage) from a file that cannot be
// used (kExitBadInput).
TEST_F(CliTest, RefusalsLeaveNoOutputFile) {
  Write("text.txt", {'h', 'e', 'l', 'l', 'o'});
  // The record says offset 1 and size 5 but brings a single data byte, so its data ends too soon.
  Write("cut.ips", ipsfix::IpsWriter().Raw({0, 0, 1, 0, 5, 1}).Patch(false));
  Write("plain.bps", bpsfix::PatchWriter(0, 0).Finish({}, {}));
  // Going from short.bin to long.bin is a valid diff, so the rows that use this order can fail
  // only because of the output or the extra argument. The reverse order is the shrinking one.
  Write("short.bin", {1, 2});
  Write("long.bin", {1, 2, 3});
  // A PNG signature and the length of the first chunk, with nothing after them, under a .bmp name:
  // the messages must go by the content and say PNG. Its three zero bytes start at offset 8, which
  // is what the refusal as a text file reports.
  Write("photo.bmp", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13});
  Write("done.bin", {'a', 0x42});  // what patch.ips makes of any file of two bytes
  // This make has to succeed, because the copy serves below as a stub that already carries a
  // patch.
  ASSERT_EQ(Run("make", {"--ips", P("patch.ips"), "--out", P("Shipped.exe"), "--stub", P("patcher.exe")}), kExitOk)
      << err_;
  const std::string out = P("out.exe");
  const std::vector<std::string> base = {"--out", out, "--stub", P("patcher.exe")};
  // Adds the common output and stub to a row's own words. Rows that need another --out or --stub
  // spell out all their words, as these would otherwise appear twice.
  auto make = [&](std::vector<std::string> more) {
    more.insert(more.end(), base.begin(), base.end());
    return more;
  };
  // clang-format off
  const CommandCase cases[] = {
      {"malformed IPS", "make", make({"--ips", P("text.txt")}), kExitBadInput, "text.txt: not an IPS patch"},
      {"truncated IPS", "make", make({"--ips", P("cut.ips")}), kExitBadInput, "cut.ips: record 1"},
      {"stub not a PE", "make", {"--ips", P("patch.ips"), "--out", out, "--stub", P("text.txt")}, kExitBadInput,
       "text.txt: not a PE file"},
      {"stub is a shipped copy", "make", {"--ips", P("patch.ips"), "--out", out, "--stub", P("Shipped.exe")},
       kExitBadInput, "Shipped.exe: the stub already carries a patch"},
      {"picture of no known format", "make", make({"--ips", P("patch.ips"), "--image", P("text.txt")}), kExitBadInput,
       "text.txt: the picture is not a PNG, JPEG, GIF or BMP file"},
      {"PNG cut short", "make", make({"--ips", P("patch.ips"), "--image", P("photo.bmp")}), kExitBadInput,
       "photo.bmp: the picture is not a usable PNG file"},
      {"unknown fit", "make", make({"--ips", P("patch.ips"), "--image", P("photo.bmp"), "--fit", "fill"}),
       kExitBadUsage, "--fit takes crop, pad or stretch, not fill"},
      {"bad colour", "make", make({"--ips", P("patch.ips"), "--image", P("photo.bmp"), "--background", "red"}),
       kExitBadUsage, "the colour red is not of the form #RRGGBB"},
      {"fit without a picture", "make", make({"--ips", P("patch.ips"), "--fit", "pad"}), kExitBadUsage,
       "--fit needs --image"},
      {"a picture as the text", "make", make({"--ips", P("patch.ips"), "--info", P("photo.bmp")}), kExitBadInput,
       "photo.bmp: this is not a text file: it holds 3 zero bytes (the first at 0x8)"},
      {"original is the modified file", "make", make({"--ips", P("patch.ips"), "--original", P("done.bin")}),
       kExitBadInput, P("done.bin") + ": applying the patch to it changes nothing: is this the modified file?"},
      {"extract of an IPS patch", "extract", {P("patch.ips"), "-o", out}, kExitBadInput,
       "patch.ips: this is already an IPS patch"},
      {"extract of a BPS patch", "extract", {P("plain.bps"), "-o", out}, kExitBadInput,
       "plain.bps: this is already a BPS patch"},
      {"missing companion text", "make", make({"--ips", P("patch.ips"), "--info", P("none.txt")}), kExitBadInput,
       "none.txt: no such file"},
      {"folder as the patch", "make", make({"--ips", dir_.string()}), kExitBadInput, "it is a folder, not a file"},
      {"output named only by its extension", "make",
       {"--ips", P("patch.ips"), "--out", P(".exe"), "--stub", P("patcher.exe")}, kExitBadUsage,
       "needs a file name before its extension"},
      {"output in a missing folder", "diff", {P("short.bin"), P("long.bin"), "-o", P("none/out.exe")}, kExitBadInput,
       "there is no folder"},
      {"output is a folder", "diff", {P("short.bin"), P("long.bin"), "-o", dir_.string()}, kExitBadInput,
       "it is a folder; give a file name"},
      {"a file name too many", "diff", {P("short.bin"), P("long.bin"), P("text.txt"), "-o", out}, kExitBadUsage,
       "unexpected argument"},
      {"missing stub", "make", {"--ips", P("patch.ips"), "--out", out, "--stub", P("none.exe")}, kExitBadInput,
       "no such file"},
      {"bad date", "make", make({"--ips", P("patch.ips"), "--date", "2018-02-24"}), kExitBadUsage,
       "not of the form MM/DD/YYYY H:M:S"},
      {"no --patch", "make", {"--out", out}, kExitBadUsage, "--patch is required"},
      {"song not XM", "make", make({"--ips", P("patch.ips"), "--music", P("text.txt")}), kExitBadInput,
       "the player refuses the song"},
      {"song is a PNG", "make", make({"--ips", P("patch.ips"), "--music", P("photo.bmp")}), kExitBadInput,
       "photo.bmp: not an XM module: it looks like a PNG file"},
      {"shrinking diff", "diff", {P("long.bin"), P("short.bin"), "-o", out}, kExitBadInput, "cannot shrink"},
      {"check of a cut patch", "check", {P("cut.ips")}, kExitBadInput, "is cut short"},
      {"extract without a patch", "extract", {P("patcher.exe"), "-o", out}, kExitBadInput, "no patch found"},
      {"--modified alone", "make", make({"--ips", P("patch.ips"), "--modified", P("long.bin")}), kExitBadUsage,
       "--modified needs --original"},
      {"missing original", "make", make({"--ips", P("patch.ips"), "--original", P("none.bin")}), kExitBadInput,
       "none.bin: no such file"},
      {"modified is not the result", "make",
       make({"--ips", P("patch.ips"), "--original", P("long.bin"), "--modified", P("long.bin")}), kExitBadInput,
       "long.bin is not what the patch makes of " + P("long.bin") + ": they first differ at 0x1"},
  };
  // clang-format on
  for (const CommandCase& c : cases) {
    EXPECT_EQ(Run(c.command, c.words), c.code) << c.what << ": " << err_;
    EXPECT_NE(err_.find(c.message), std::string::npos) << c.what << ": " << err_;
    // Nothing deletes this file between rows, so once a row has created it, the later rows that
    // share the path report it too.
    EXPECT_FALSE(fs::exists(out)) << c.what;
    // These are the other places a row could leave something: a file named only .exe, or the
    // missing folder created to hold the output.
    EXPECT_FALSE(fs::exists(P(".exe")) || fs::exists(P("none"))) << c.what;
  }
}

// patch.ips writes 0x42 at offset 1: the copy knows the original and the
// result, with or without --modified; a copy made without them says so.
TEST_F(CliTest, VerifiedCopyKnowsTheOriginalAndTheResult) {
  Write("orig.bin", {'a', 'b', 'c'});
  Write("mod.bin", {'a', 0x42, 'c'});
  // Both lines are expected even without --modified, since the result follows from the original
  // and the patch: abc with 0x42 at offset 1 is still 3 bytes long.
  const std::string lines = "made for: 3 bytes, CRC-32 352441C2\nresult: 3 bytes, CRC-32 A0A06560\n";
  // The second pass makes Fix.exe again over the first and must succeed without --overwrite. The
  // runs further down use the copy from this second pass.
  for (const bool withModified : {false, true}) {
    std::vector<std::string> words = {"--ips",  P("patch.ips"),   "--out",      P("Fix.exe"),
                                      "--stub", P("patcher.exe"), "--original", P("orig.bin")};
    if (withModified) words.insert(words.end(), {"--modified", P("mod.bin")});
    ASSERT_EQ(Run("make", words), kExitOk) << err_;
    EXPECT_NE(out_.find(lines), std::string::npos) << out_;
    ASSERT_EQ(Run("check", {P("Fix.exe")}), kExitOk) << err_;
    // make has just printed the same lines, but here check has only the copy to read, so the sizes
    // and CRCs must be stored in it.
    EXPECT_NE(out_.find(lines), std::string::npos) << out_;
  }
  ASSERT_EQ(Run("make", {"--ips", P("patch.ips"), "--out", P("Plain.exe"), "--stub", P("patcher.exe")}), kExitOk);
  ASSERT_EQ(Run("check", {P("Plain.exe")}), kExitOk) << err_;
  EXPECT_NE(out_.find("made for: not recorded (made without --original)\n"), std::string::npos) << out_;

  // apply and verify check the target as the program does.
  Write("other.bin", {'x', 'y'});
  // The rows run in this order on shared files. other.bin is first refused with the question as
  // the message; then --yes answers it, and that last row is the one meant to change the file.
  const struct {
    std::string command;
    std::vector<std::string> words;
    int code;
    std::string message;
  } runs[] = {
      {"verify", {P("Fix.exe"), P("orig.bin"), P("mod.bin")}, kExitOk, ""},
      {"verify", {P("Fix.exe"), P("mod.bin"), P("mod.bin")}, kExitBadInput, "This file is already patched."},
      {"apply",
       {P("Fix.exe"), P("other.bin")},
       kExitBadInput,
       "This file is not the one this patch was made for (size 2, expected 3). Patch it anyway?"},
      {"apply",
       {P("Fix.exe"), P("other.bin"), "--yes"},
       kExitBadInput,
       "The patched file does not match the expected result. No backup copy was made."},
  };
  for (const auto& r : runs) {
    EXPECT_EQ(Run(r.command, r.words), r.code) << r.command << ": " << err_;
    EXPECT_NE(err_.find(r.message), std::string::npos) << r.command << ": " << err_;
  }
  // The exit code reports the mismatch, yet the patched bytes stay: x is kept, 0x42 is written at
  // offset 1, and the file still has 2 bytes where 3 were expected.
  EXPECT_EQ(Read("other.bin"), (Bytes{'x', 0x42})) << "patched when told Yes";
}

// A file given as --original that the patch was not made for: the records
// far past its end, or a patch that changes nothing on it, are said.
TEST_F(CliTest, AWrongOriginalIsNamed) {
  // The first record lies inside the three bytes of notes.txt, the second far beyond them.
  Write("far.ips", ipsfix::IpsWriter().Plain(1, {0x42}).Plain(0x1000, {1, 2}).Patch());
  Write("notes.txt", {'a', 'b', 'c'});
  // The file ends at 0x3 and the next record starts at 0x1000, so 4096 - 3 = 4093 bytes in between
  // are written by no record.
  const std::string warning =
      "notes.txt: the patch starts a record at 0x1000, past the end of this file of 3 bytes, "
      "and leaves 4093 bytes from 0x3 on as zeros that no record writes";
  // A doubtful original is only warned about: the copy is still made and the exit code is kExitOk.
  ASSERT_EQ(Run("make",
                {"--ips", P("far.ips"), "-o", P("Fix.exe"), "--stub", P("patcher.exe"), "--original", P("notes.txt")}),
            kExitOk)
      << err_;
  // The text begins with the file's name, so passing the whole of it through P puts the folder in
  // front of that name, as the message shows it.
  EXPECT_NE(err_.find("warning: " + P(warning)), std::string::npos) << err_;
  // The result given beside it settles the question.
  Bytes grown(0x1002, 0);
  // The size 0x1002 is where the second record ends. Bytes 3 to 0xFFF stay zero, which is how the
  // gap has to look for this file to match the patch's result.
  grown[0] = 'a', grown[1] = 0x42, grown[2] = 'c', grown[0x1000] = 1, grown[0x1001] = 2;
  Write("grown.bin", grown);
  ASSERT_EQ(Run("make", {"--ips", P("far.ips"), "-o", P("Fix2.exe"), "--stub", P("patcher.exe"), "--original",
                         P("notes.txt"), "--modified", P("grown.bin")}),
            kExitOk)
      << err_;
  EXPECT_EQ(err_.find("past the end"), std::string::npos) << err_;

  Write("mod.bin", {'a', 0x42, 'c'});
  // mod.bin already holds 0x42 at offset 1, so the patch turns it into itself and the result
  // equals the file expected. A bare comparison would pass, but the command must refuse.
  EXPECT_EQ(Run("verify", {P("patch.ips"), P("mod.bin"), P("mod.bin")}), kExitBadInput);
  EXPECT_NE(err_.find("the patch changes nothing on " + P("mod.bin")), std::string::npos) << err_;
  EXPECT_EQ(out_.find("verified"), std::string::npos) << out_;
}

// No output, the companion text included, may land on a file the same command reads. Such a clash
// is a usage error and leaves all the files as they were.
TEST_F(CliTest, NeverWritesOverAnInput) {
  Bytes stub = Read("patcher.exe"), patch = Read("patch.ips");
  Write("Fix.txt", patch);  // a patch that happens to bear the companion's name
  struct Case {
    const char* what;
    std::string command;
    std::vector<std::string> words;
  };
  // The second row needs a comparison of files and not of spellings. In the third, the clashing
  // name Fix.txt appears only through --out Fix.exe. The third and fifth rows would also fail as
  // bad input, for a text with zero bytes and for a program without a patch, so kExitBadUsage
  // shows that the clash is found first.
  const Case cases[] = {
      {"out is the stub", "make", {"--ips", P("patch.ips"), "--out", P("patcher.exe"), "--stub", P("patcher.exe")}},
      {"out is the patch, spelt differently",
       "make",
       {"--ips", P("patch.ips"), "--out", (dir_ / "." / "patch.ips").string(), "--stub", P("patcher.exe")}},
      {"companion over the patch",
       "make",
       {"--ips", P("Fix.txt"), "--out", P("Fix.exe"), "--stub", P("patcher.exe"), "--info", P("patch.ips")}},
      {"diff over its original", "diff", {P("patch.ips"), P("patcher.exe"), "-o", P("patch.ips")}},
      {"extract over its input", "extract", {P("patcher.exe"), "-o", P("patcher.exe")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.command, c.words), kExitBadUsage) << c.what << ": " << err_;
    EXPECT_EQ(Read("patcher.exe"), stub) << c.what;
    EXPECT_EQ(Read("patch.ips"), patch) << c.what;
    EXPECT_EQ(Read("Fix.txt"), patch) << c.what;
    // Only the companion clashes in the third row, but the program must not be written either: a
    // refused make leaves no half of its output.
    EXPECT_FALSE(fs::exists(P("Fix.exe"))) << c.what;
  }
}

// The offset 0x454F46 is spelled by the letters EOF, the same bytes as the IPS end marker, so a
// reader that stops at the marker takes that record for the end. One record comes before it, and
// the 2 records said to be lost are this one and the one at offset 7.
TEST_F(CliTest, SaysWhatANewUserNeedsToKnow) {
  // A list that a record at 0x454F46 ends early, with one record after it.
  Write("early.ips", ipsfix::IpsWriter().Plain(0, {1}).Raw({'E', 'O', 'F', 0, 1, 9}).Plain(7, {2}).Patch());
  // A byte order mark, then "café", the euro sign and 中, which take 2, 3 and 3 bytes where they
  // are not ASCII. The first two have a code in Windows-1252, the last has none, which gives the
  // warning about 1 character.
  const Bytes utf8 = {0xEF, 0xBB, 0xBF, 'c', 'a', 'f', 0xC3, 0xA9, ' ', 0xE2, 0x82, 0xAC, ' ', 0xE4, 0xB8, 0xAD};
  Write("notes.txt", utf8);
  // clang-format off
  const CommandCase cases[] = {
      {"the records", "check", {"-v", P("patch.ips")}, kExitOk,
       "record  offset    size   kind  end       overlaps\n     1  0x000001      1  data  0x000001  -\n"},
      {"the plain program", "check", {P("patcher.exe")}, kExitBadInput, "is the plain program without a patch"},
      {"a list ended early", "make", {"--ips", P("early.ips"), "-o", P("Fix.exe"), "--stub", P("patcher.exe")},
       kExitBadInput, "ends the patch after 1 record: the program stops there and never applies the 2 records after it "
                      "(give --force"},
      {"shipped all the same", "make",
       {"--ips", P("early.ips"), "-o", P("Fix.exe"), "--stub", P("patcher.exe"), "--force"}, kExitOk,
       "stubsmith make: note: patch: a record at offset 0x454F46 ends the list early"},
      {"a UTF-8 text", "make",
       {"--ips", P("patch.ips"), "-o", P("Text.exe"), "--stub", P("patcher.exe"), "--info", P("notes.txt")}, kExitOk,
       "stubsmith make: warning: " + P("notes.txt") + ": 1 character has no code in Windows-1252 and shows as \"?\": "
       "中 (U+4E2D) on line 1"},
      {"month 13", "make", {"--ips", P("patch.ips"), "-o", P("Fix.exe"), "--date", "13/01/2018 1:2:3"}, kExitBadUsage,
       "does not exist: the month is 13, not 1 to 12"},
      {"the version", "--version", {}, kExitOk, "stubsmith 1.0.2\n"},
      {"the version, short", "-V", {}, kExitOk, "stubsmith 1.0.2\n"},
      {"the version after a command", "make", {"--version"}, kExitOk, "stubsmith 1.0.2\n"},
      {"the version after a command, short", "check", {"-V"}, kExitOk, "stubsmith 1.0.2\n"},
      {"help on a command", "help", {"make"}, kExitOk, "usage: stubsmith make --patch PATCH.ips|PATCH.bps"},
      {"help on no command", "help", {"frob"}, kExitBadUsage, "stubsmith: unknown command frob"},
      {"usage on a bad option", "apply", {"--frobnicate"}, kExitBadUsage, "stubsmith apply: unknown option --frobnicate"},
  };
  for (const CommandCase& c : cases) {
    EXPECT_EQ(Run(c.command, c.words), c.code) << c.what << ": " << err_;
    // Looks in both streams, because some of these rows expect their text in a report or in the
    // help and others in a note or an error.
    EXPECT_NE((out_ + err_).find(c.message), std::string::npos) << c.what << ":\n" << out_ << err_;
  }
  // Written by the UTF-8 row of the table. The mark is gone, é is 0xE9, the euro sign is 0x80 and
  // 中 is a question mark: 16 bytes have become 8.
  EXPECT_EQ(Read("Text.txt"), (Bytes{'c', 'a', 'f', 0xE9, ' ', 0x80, ' ', '?'}));
  // The usage text is made from the command table: every command is in it.
  ASSERT_EQ(Run("help", {}), kExitOk);
  // The two spaces before the name and the one after it keep a name inside a longer word from
  // counting.
  for (const Command& c : Commands()) EXPECT_NE(out_.find(std::string("  ") + c.name + " "), std::string::npos) << c.name;
}
// clang-format on

// A PNG of another shape shown whole between bars of the colour given, and a
// UTF-16 text from Notepad with Linux line ends, as the window needs them.
TEST_F(CliTest, TakesThePicturesAndTextsPeopleHave) {
  // Four bytes a pixel. At 640 x 224 the width must be halved to fit 320, which makes the height
  // 112 and leaves (224 - 112) / 2 = 56 rows for each bar.
  Bytes wide(640 * 224 * 4, 0xFF);  // white, opaque
  Write("title.png", testing::PngFile(640, 224, wide));
  Write("notes.txt", {0xFF, 0xFE, 'c', 0, 0xE9, 0, '\n', 0, 'x', 0});
  ASSERT_EQ(Run("make", {"--ips", P("patch.ips"), "-o", P("Fix.exe"), "--stub", P("patcher.exe"), "--image",
                         P("title.png"), "--fit", "pad", "--background", "#102030", "--info", P("notes.txt")}),
            kExitOk)
      << err_;
  for (const char* says :
       {"note: picture 640 x 224, PNG scaled to 320 x 112 and centred between bars of #102030 above "
        "and below",
        "notes.txt: converted from UTF-16 to Windows-1252", "notes.txt: 1 line end converted to CR LF"})
    EXPECT_NE(err_.find(says), std::string::npos) << says << "\n" << err_;
  // The mark FF FE is dropped, each two-byte unit becomes one byte, and the lone line feed becomes
  // CR LF.
  EXPECT_EQ(Read("Fix.txt"), (Bytes{'c', 0xE9, '\r', '\n', 'x'}));
  const Bytes made = Read("Fix.exe");
  // The offset is found in the plain program and then used in the copy, so make must leave the
  // pixels where the stub has them. They are stored blue first, which is why #102030 is expected
  // as 0x30, 0x20, 0x10.
  const size_t pixels = testing::StubPixelOffset(Read("patcher.exe"));
  // Bottom-up rows: the first is the window's bottom bar, row 112 its middle.
  EXPECT_EQ(Bytes(&made[pixels], &made[pixels + 3]), (Bytes{0x30, 0x20, 0x10}));
  // A row is 320 x 3 = 960 bytes, already a multiple of 4 and so without padding. The picture
  // covers rows 56 to 167, and row 112 is well inside it.
  EXPECT_EQ(Bytes(&made[pixels + 112 * 960], &made[pixels + 112 * 960 + 3]), (Bytes{0xFF, 0xFF, 0xFF}));
}

// The picture a copy carries, written out as PNG and BMP, read back by
// another program (ImageMagick) pixel for pixel.
TEST_F(CliTest, ExtractWritesThePictureTheWindowShows) {
  // Already the window's size, so nothing is scaled and every pixel can be compared exactly at the
  // end.
  const testing::BmpShape shape{320, 224, 24};
  Write("title.bmp", testing::BuildBmp(shape));
  ASSERT_EQ(
      Run("make", {"--ips", P("patch.ips"), "-o", P("Fix.exe"), "--stub", P("patcher.exe"), "--image", P("title.bmp")}),
      kExitOk)
      << err_;
  ASSERT_EQ(Run("extract", {P("Fix.exe"), "--image", P("shown.png")}), kExitOk) << err_;
  EXPECT_NE(out_.find("wrote " + P("shown.png") + ": picture 320 x 224"), std::string::npos) << out_;
  // The capital extension must select BMP just as a small one would.
  ASSERT_EQ(Run("extract", {P("Fix.exe"), "--image", P("shown.BMP")}), kExitOk) << err_;
  // Written again: left as it is. The author's own picture: kept.
  ASSERT_EQ(Run("extract", {P("Fix.exe"), "--image", P("shown.png")}), kExitOk) << err_;
  EXPECT_NE(out_.find("already holds the picture"), std::string::npos) << out_;
  Write("photo.png", testing::PngFile(2, 2, Bytes(16, 0x80)));
  // Only the failure is required here, not a particular exit code; what matters is the next check,
  // that the file kept its bytes.
  EXPECT_NE(Run("extract", {P("Fix.exe"), "--image", P("photo.png")}), kExitOk);
  EXPECT_EQ(Read("photo.png"), testing::PngFile(2, 2, Bytes(16, 0x80)));
  EXPECT_EQ(Run("extract", {P("Fix.exe"), "--image", P("shown.jpg")}), kExitBadUsage);
  EXPECT_NE(err_.find("give a name ending in .png or .bmp"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(P("shown.jpg")));
#ifndef _WIN32
  // The checks above have run by now, so a machine without ImageMagick loses only the comparison
  // of pixels.
  if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's convert is missing";
  for (const char* name : {"shown.png", "shown.BMP"}) {
    // The rgb: output has no header, and a depth of 8 gives one byte for each colour, so a pixel
    // can be found by its position alone.
    const std::string command = "convert " + P(name) + " -depth 8 rgb:" + P("raw.rgb");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Bytes rgb = Read("raw.rgb");
    // Must hold before the loops, which index up to the last of these 215040 bytes without a check
    // of their own.
    ASSERT_EQ(rgb.size(), size_t{320 * 224 * 3}) << name;
    for (int y = 0; y < 224; ++y)
      for (int x = 0; x < 320; ++x) {
        uint8_t want[3];
        testing::ExpectedColour(shape, x, y, want);
        const uint8_t* got = &rgb[(static_cast<size_t>(y) * 320 + x) * 3];
        // The expected colour is blue first and ImageMagick's is red first, so the outer two are
        // compared crosswise. ASSERT ends the test at the first wrong pixel instead of reporting
        // up to 71680 of them.
        ASSERT_TRUE(got[0] == want[2] && got[1] == want[1] && got[2] == want[0]) << name << " at " << x << ", " << y;
      }
  }
#endif
}

}  // namespace
}  // namespace stubsmith

namespace stubsmith {
namespace {

// A copy that carries a BPS patch: made from either option, listed by
// check, its payload extracted as it was given (up to its CRCs, whatever
// follows), and applied by the program's own passes.
TEST_F(CliTest, ACopyCarriesABpsPatch) {
  Bytes original(3000), modified;
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i % 251);
  modified = original;
  // Everything after offset 10 moves by three bytes, so the result has 3003 bytes.
  modified.insert(modified.begin() + 10, {1, 2, 3});
  Write("orig.bin", original);
  Write("mod.bin", modified);
  // The patch comes from the test's own encoder and not from the diff command, so a fault in diff
  // cannot hide one in make or extract.
  const Bytes payload = bpsfix::ModelEncode(original, modified);
  Write("fix.bps", payload);
  // Both options must accept a BPS file, so --ips does not force the format. The second make
  // writes over the first copy, and the checks below see the one made with --ips.
  for (const char* option : {"--patch", "--ips"})
    ASSERT_EQ(Run("make", {option, P("fix.bps"), "--out", P("Fix.exe"), "--stub", P("patcher.exe")}), kExitOk) << err_;
  ASSERT_EQ(Run("check", {P("Fix.exe")}), kExitOk) << err_;
  EXPECT_NE(out_.find("shipped copy (BPS patch)"), std::string::npos) << out_;
  // No --original was given to make: the size comes from the patch itself.
  EXPECT_NE(out_.find("made for: 3000 bytes"), std::string::npos) << out_;
  // A certificate table's stand-in after the payload is no part of it.
  Bytes copy = Read("Fix.exe");
  // With 40 bytes added, a payload measured to the end of the file would be too long; its end has
  // to be found from the patch.
  copy.insert(copy.end(), 40, 0x5A);
  Write("Signed.exe", copy);
  ASSERT_EQ(Run("extract", {P("Signed.exe"), "-o", P("out.bps")}), kExitOk) << err_;
  EXPECT_EQ(Read("out.bps"), payload);
  ASSERT_EQ(Run("verify", {P("Fix.exe"), P("orig.bin"), P("mod.bin")}), kExitOk) << err_;
  // Without -o, apply changes its target in place, so it gets a file of its own and orig.bin stays
  // whole for the --original case below.
  Write("t.bin", original);
  ASSERT_EQ(Run("apply", {P("Fix.exe"), P("t.bin")}), kExitOk) << err_;
  EXPECT_EQ(Read("t.bin"), modified);
  // The patch knows its original; a damaged one makes nothing.
  EXPECT_EQ(Run("make", {"--patch", P("fix.bps"), "--out", P("V.exe"), "--stub", P("patcher.exe"), "--original",
                         P("orig.bin")}),
            kExitBadUsage);
  // For an IPS patch the same option is welcome, since that format records nothing about its
  // original.
  EXPECT_NE(err_.find("a BPS patch checks the original itself"), std::string::npos) << err_;
  Bytes damaged = payload;
  // A BPS patch ends in three CRC-32 values of 4 bytes each, 12 in all, so the 13th byte from the
  // end is the last one before them. The stored CRCs are left alone and no longer match.
  damaged[damaged.size() - 13] ^= 1;  // the last action's byte
  Write("bad.bps", damaged);
  EXPECT_EQ(Run("make", {"--patch", P("bad.bps"), "--out", P("Bad.exe"), "--stub", P("patcher.exe")}), kExitBadInput);
  EXPECT_FALSE(std::filesystem::exists(P("Bad.exe")));
}

}  // namespace
}  // namespace stubsmith
