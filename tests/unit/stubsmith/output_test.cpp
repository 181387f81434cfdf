// What each command does with what its output's name already holds (a
// device, a link, a picture, a text, an input of the same run, an empty
// file, a file of the command's own kind), "-" for standard input and
// output, and make's companion that is the author's own text.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>

#include "tests/fixtures/ips/ips_model.h"
#include "tests/fixtures/xm/xm_writer.h"
#include "tests/unit/stubsmith/cli_fixture.h"

namespace stubsmith {
namespace {

using testing::CliTest;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A character device that takes whatever is written (the system's null
// device's numbers), made in the test's own folder; false where the folder's
// mount refuses devices.
bool MakeNullDevice(const std::string& path) {
  if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return false;
  const int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) unlink(path.c_str());
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Standard input read from a file while the object lives.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& path) : saved_(dup(0)) {
    const int fd = open(path.c_str(), O_RDONLY);
    dup2(fd, 0);
    close(fd);
    clearerr(stdin);
  }
  ~StdinFrom() {
    dup2(saved_, 0);
    close(saved_);
    clearerr(stdin);
  }

 private:
  int saved_;
};

class OutputTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    original_ = testing::RandomBytes(30000, 5);
    modified_ = original_;
    for (size_t i = 7; i < modified_.size(); i += 777) modified_[i] ^= 0x33;
    Write("orig.bin", original_);
    Write("mod.bin", modified_);
    Write("notes.txt", {'n', 'o', 't', 'e', 's', '\r', '\n'});
    Write("tune.xm", xmfixture::BuildXm(xmfixture::XmModule{}));
    ASSERT_EQ(Run("diff", {P("orig.bin"), P("mod.bin"), "-o", P("p.ips")}), kExitOk) << err_;
    ASSERT_EQ(Run("diff", {P("orig.bin"), P("mod.bin"), "-o", P("p.bps")}), kExitOk) << err_;
    ASSERT_EQ(Run("make", {"--ips", P("p.ips"), "-o", P("Fix.exe"), "--stub", P("patcher.exe"), "--info",
                           P("notes.txt"), "--music", P("tune.xm"), "--embed"}),
              kExitOk)
        << err_;
    Write("picture.png", testing::PngFile(4, 4, Bytes(64, 0x80)));
    Write("mytext.txt", {'m', 'i', 'n', 'e', '\n'});
  }
  Bytes original_, modified_;
};

// What one command writes, and what counts as a file of its own kind there.
struct Command {
  const char* name;
  std::function<std::vector<std::string>(const std::string& out)> words;
  const char* ownKind;  // a file in the folder of the kind the command writes over
  const char* input;    // an input of the same run, given as the output
  int ownKindCode;      // what a file of its own kind there gives
};

TEST_F(OutputTest, WritesOverOnlyWhatItWouldHaveMadeItself) {
  const bool device = MakeNullDevice(P("probe"));
  if (!device) std::printf("skipped: the device cases: this folder's mount refuses devices\n");
  unlink(P("probe").c_str());
  Write("other.ips", ipsfix::IpsWriter().Plain(3, {1}).Patch());
  Write("other.bps", {'B', 'P', 'S', '1', 0x80});
  Write("Fix-copy.exe", Read("Fix.exe"));
  Write("text.out", {'n', 'o', 't', 'e', 's', '\r', '\n'});  // what --text writes
  // clang-format off
  const Command commands[] = {
      {"make", [&](const std::string& o) { return std::vector<std::string>{
           "--ips", P("p.ips"), "-o", o, "--stub", P("patcher.exe"), "--date", "02/24/2018 21:9:24"}; },
       "Fix-copy.exe", "p.ips", kExitOk},
      {"make", [&](const std::string& o) { return std::vector<std::string>{
           "--ips", P("p.ips"), "-o", o, "--stub", P("patcher.exe"), "--date", "02/24/2018 21:9:24"}; },
       "patcher.exe", "p.ips", kExitOk},
      {"diff", [&](const std::string& o) { return std::vector<std::string>{P("orig.bin"), P("mod.bin"), "-o", o}; },
       "other.ips", "mod.bin", kExitOk},
      {"diff", [&](const std::string& o) { return std::vector<std::string>{P("orig.bin"), P("mod.bin"), "-o", o}; },
       "other.bps", "orig.bin", kExitOk},
      {"extract", [&](const std::string& o) { return std::vector<std::string>{P("Fix.exe"), "-o", o}; },
       "other.ips", "Fix.exe", kExitOk},
      {"extract", [&](const std::string& o) { return std::vector<std::string>{P("Fix.exe"), "--text", o}; },
       "text.out", "Fix.exe", kExitOk},
      {"apply", [&](const std::string& o) { return std::vector<std::string>{P("p.ips"), P("orig.bin"), "-o", o}; },
       "mod.bin", "orig.bin", kExitBadInput},
      {"apply", [&](const std::string& o) { return std::vector<std::string>{P("p.bps"), P("orig.bin"), "-o", o}; },
       "mod.bin", "p.bps", kExitBadInput},
  };
  // clang-format on
  for (const Command& c : commands) {
    SCOPED_TRACE(std::string(c.name) + " onto " + c.ownKind);
    // What the command writes, into a fresh name.
    ASSERT_EQ(Run(c.name, c.words(P("fresh"))), kExitOk) << err_;
    const Bytes made = Read("fresh");
    fs::remove(P("fresh"));
    struct Case {
      const char* what;
      std::function<void()> put;  // what "out" is before the run
      std::vector<std::string> more;
      int code;
    };
    const std::vector<Case> cases = {
        {"nothing", [] {}, {}, kExitOk},
        {"an empty file", [&] { Write("out", {}); }, {}, kExitOk},
        {"a file of its kind", [&] { fs::copy_file(P(c.ownKind), P("out")); }, {}, c.ownKindCode},
        {"a picture", [&] { fs::copy_file(P("picture.png"), P("out")); }, {}, kExitBadInput},
        {"a text", [&] { fs::copy_file(P("mytext.txt"), P("out")); }, {}, kExitBadInput},
        {"a picture, --overwrite", [&] { fs::copy_file(P("picture.png"), P("out")); }, {"--overwrite"}, kExitOk},
        {"a link to a file of its kind",
         [&] {
           fs::copy_file(P(c.ownKind), P("linked"));
           fs::create_symlink("linked", P("out"));
         },
         {},
         c.ownKindCode},
        {"a link to a picture",
         [&] {
           fs::copy_file(P("picture.png"), P("linked"));
           fs::create_symlink("linked", P("out"));
         },
         {},
         kExitBadInput},
        {"a link to nothing yet", [&] { fs::create_symlink("linked", P("out")); }, {}, kExitOk},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      fs::remove(P("out"));
      fs::remove(P("linked"));
      k.put();
      const bool link = fs::is_symlink(P("out"));
      const std::string file = link ? "linked" : "out";
      const Bytes before = fs::exists(P(file)) ? Read(file) : Bytes();
      std::vector<std::string> words = c.words(P("out"));
      words.insert(words.end(), k.more.begin(), k.more.end());
      EXPECT_EQ(Run(c.name, words), k.code) << err_;
      EXPECT_EQ(fs::is_symlink(P("out")), link) << "a link stays a link";
      if (k.code == kExitOk) {
        EXPECT_TRUE(Read(file) == made);
      } else {
        EXPECT_TRUE(Read(file) == before) << "refused, and left as it was";
        EXPECT_TRUE(Contains(err_, "not written over: " + P(file))) << err_;
        EXPECT_TRUE(Contains(err_, "--overwrite")) << err_;
      }
    }
    fs::remove(P("out"));
    fs::remove(P("linked"));
    // An input of the same run is never the output, whatever it is.
    const Bytes input = Read(c.input);
    EXPECT_EQ(Run(c.name, c.words(P(c.input))), kExitBadUsage) << err_;
    EXPECT_TRUE(Read(c.input) == input);
    // A device is written into, and stays the device it was.
    if (device) {
      ASSERT_TRUE(MakeNullDevice(P("node")));
      EXPECT_EQ(Run(c.name, c.words(P("node"))), kExitOk) << err_;
      struct stat st {};
      EXPECT_TRUE(lstat(P("node").c_str(), &st) == 0 && S_ISCHR(st.st_mode)) << "the device is still a device";
      unlink(P("node").c_str());
    }
    for (const auto& entry : fs::directory_iterator(dir_))
      EXPECT_FALSE(Contains(entry.path().filename().string(), ".tmp-")) << "left behind: " << entry.path();
  }
}

TEST_F(OutputTest, ExtractTextLeavesTheAuthorsOwnTextAlone) {
  // The README's order: make the copy with the notes inside, then take
  // them out again under the same name.
  const std::string utf8 = "Fix f\xC3\xBCr das Spiel\n";
  Write("notes.txt", Bytes(utf8.begin(), utf8.end()));
  ASSERT_EQ(Run("make", {"--ips", P("p.ips"), "-o", P("Alone.exe"), "--stub", P("patcher.exe"), "--info",
                         P("notes.txt"), "--music", P("tune.xm"), "--embed", "--overwrite"}),
            kExitOk)
      << err_;
  EXPECT_EQ(Run("extract", {P("Alone.exe"), "--text", P("notes.txt"), "--music", P("tune.xm")}), kExitBadInput);
  EXPECT_TRUE(Contains(err_, "not written over: " + P("notes.txt"))) << err_;
  EXPECT_TRUE(Read("notes.txt") == Bytes(utf8.begin(), utf8.end()));
  // The module is the author's own bytes: left as it is, and said so.
  const Bytes tune = Read("tune.xm");
  EXPECT_EQ(Run("extract", {P("Alone.exe"), "--music", P("tune.xm")}), kExitOk) << err_;
  EXPECT_TRUE(Contains(out_, P("tune.xm") + " already holds the module")) << out_;
  EXPECT_TRUE(Read("tune.xm") == tune);
  EXPECT_EQ(Run("extract", {P("Alone.exe"), "--text", P("shown.txt")}), kExitOk) << err_;
  const std::string shown = "Fix f\xFCr das Spiel\r\n";
  EXPECT_TRUE(Read("shown.txt") == Bytes(shown.begin(), shown.end()));
}

TEST_F(OutputTest, MakeNeverWritesOverItsOwnText) {
  const std::vector<std::string> make = {"--ips",          P("p.ips"), "-o",         P("Fix.exe"), "--stub",
                                         P("patcher.exe"), "--info",   P("Fix.txt"), "--overwrite"};
  // Already as the window shows it: left alone, and the copy made.
  const Bytes shown = {'F', 'i', 'x', '\r', '\n'};
  Write("Fix.txt", shown);
  EXPECT_EQ(Run("make", make), kExitOk) << err_;
  EXPECT_TRUE(Read("Fix.txt") == shown);
  // Converted for the window: refused, whatever --overwrite says, with the way out.
  for (const std::string& text : {std::string("\xD0\x9F\xD1\x80\xD0\xB8 \xC4\x8C"
                                              "esk\xC3\xBD\n"),
                                  std::string("a\nb\n")}) {
    Write("Fix.txt", Bytes(text.begin(), text.end()));
    fs::remove(P("Fix.exe"));
    EXPECT_EQ(Run("make", make), kExitBadInput) << err_;
    EXPECT_TRUE(Read("Fix.txt") == Bytes(text.begin(), text.end()));
    EXPECT_FALSE(fs::exists(P("Fix.exe")));
    EXPECT_TRUE(Contains(err_, "name the notes otherwise") && Contains(err_, "--embed")) << err_;
    std::vector<std::string> embedded = make;
    embedded.push_back("--embed");
    EXPECT_EQ(Run("make", embedded), kExitOk) << err_;
    EXPECT_TRUE(Read("Fix.txt") == Bytes(text.begin(), text.end()));
  }
  // A companion that holds other bytes is the author's until --overwrite.
  Write("Fix.txt", {'o', 'l', 'd'});
  const std::vector<std::string> beside = {"--ips",  P("p.ips"),       "-o",     P("Fix.exe"),
                                           "--stub", P("patcher.exe"), "--info", P("notes.txt")};
  EXPECT_EQ(Run("make", beside), kExitBadInput) << err_;
  EXPECT_TRUE(Read("Fix.txt") == (Bytes{'o', 'l', 'd'}));
  std::vector<std::string> overwrite = beside;
  overwrite.push_back("--overwrite");
  EXPECT_EQ(Run("make", overwrite), kExitOk) << err_;
  EXPECT_TRUE(Read("Fix.txt") == Read("notes.txt"));
  // Names that Windows does not start: made, with a note.
  for (const char* name : {"Out.txt", "Out"}) {
    EXPECT_EQ(Run("make", {"--ips", P("p.ips"), "-o", P(name), "--stub", P("patcher.exe")}), kExitOk) << err_;
    EXPECT_TRUE(Contains(err_, "note: " + P(name) + " does not end in .exe")) << err_;
  }
  EXPECT_EQ(Run("make", {"--ips", P("p.ips"), "-o", P("Out.txt"), "--stub", P("patcher.exe"), "--info", P("notes.txt"),
                         "--overwrite"}),
            kExitBadUsage);
  EXPECT_TRUE(Contains(err_, "would be the output itself")) << err_;
}

TEST_F(OutputTest, DashIsStandardInputAndOutput) {
  const Bytes patch = Read("p.ips");
  const auto stdinRun = [&](const std::string& from, const std::string& command, std::vector<std::string> words) {
    StdinFrom in(P(from));
    return Run(command, std::move(words));
  };
  EXPECT_EQ(stdinRun("orig.bin", "diff", {"-", P("mod.bin"), "-o", "-"}), kExitOk) << err_;
  EXPECT_TRUE(Bytes(out_.begin(), out_.end()) == patch);
  EXPECT_TRUE(Contains(err_, "wrote standard output")) << err_;
  EXPECT_EQ(Run("extract", {P("Fix.exe"), "-o", "-"}), kExitOk) << err_;
  EXPECT_TRUE(Bytes(out_.begin(), out_.end()) == patch);
  EXPECT_EQ(stdinRun("Fix.exe", "extract", {"-", "-o", P("back.ips")}), kExitOk) << err_;
  EXPECT_TRUE(Read("back.ips") == patch);
  EXPECT_EQ(stdinRun("orig.bin", "apply", {P("Fix.exe"), "-", "-o", "-"}), kExitOk) << err_;
  EXPECT_TRUE(Bytes(out_.begin(), out_.end()) == modified_);
  EXPECT_EQ(stdinRun("p.ips", "apply", {"-", P("orig.bin"), "-o", P("out.bin")}), kExitOk) << err_;
  EXPECT_TRUE(Read("out.bin") == modified_);
  EXPECT_EQ(Run("apply", {P("p.bps"), P("orig.bin"), "-o", "-"}), kExitOk) << err_;
  EXPECT_TRUE(Bytes(out_.begin(), out_.end()) == modified_);
  EXPECT_EQ(stdinRun("orig.bin", "verify", {P("Fix.exe"), "-", P("mod.bin")}), kExitOk) << err_;
  EXPECT_EQ(stdinRun("p.ips", "make",
                     {"--ips", "-", "-o", P("Piped.exe"), "--stub", P("patcher.exe"), "--original", P("orig.bin")}),
            kExitOk)
      << err_;
  EXPECT_EQ(Run("verify", {P("Piped.exe"), P("orig.bin"), P("mod.bin")}), kExitOk) << err_;
  // A BPS patch, or the file it reads, through a pipe: read once into a file of ours.
  EXPECT_EQ(stdinRun("p.bps", "apply", {"-", P("orig.bin"), "-o", P("out.bin"), "--overwrite"}), kExitOk) << err_;
  EXPECT_TRUE(Read("out.bin") == modified_);
  EXPECT_EQ(stdinRun("orig.bin", "apply", {P("p.bps"), "-", "-o", "-"}), kExitOk) << err_;
  EXPECT_TRUE(Bytes(out_.begin(), out_.end()) == modified_);
  EXPECT_EQ(stdinRun("p.bps", "verify", {"-", P("orig.bin"), P("mod.bin")}), kExitOk) << err_;
  EXPECT_EQ(stdinRun("p.bps", "check", {"-"}), kExitOk) << err_;
  EXPECT_TRUE(Contains(out_, "standard input: BPS patch")) << out_;
  // Its faults name standard input, not the folder's copy.
  EXPECT_EQ(stdinRun("mod.bin", "apply", {P("p.bps"), "-", "-o", P("wrong.bin")}), kExitBadInput);
  EXPECT_TRUE(Contains(err_, "standard input is not the file the patch was made for")) << err_;
  EXPECT_FALSE(fs::exists(P("wrong.bin")));
  const Bytes whole = Read("p.bps");
  ASSERT_GT(whole.size(), 5u);
  Write("cut.bps", Bytes(whole.begin(), whole.end() - 5));
  EXPECT_EQ(stdinRun("cut.bps", "apply", {"-", P("orig.bin"), "-o", P("wrong.bin")}), kExitBadInput);
  EXPECT_TRUE(Contains(err_, "apply: standard input: ")) << err_;
  EXPECT_FALSE(fs::exists(P("wrong.bin")));
  EXPECT_EQ(stdinRun("Fix.exe", "check", {"-"}), kExitOk) << err_;
  EXPECT_TRUE(Contains(out_, "standard input: shipped copy")) << out_;
  // Refused: the copy's name is its patch name; one standard input; no file
  // to patch in place.
  const testing::CommandCase refused[] = {
      {"make -o -",
       "make",
       {"--ips", P("p.ips"), "-o", "-", "--stub", P("patcher.exe")},
       kExitBadUsage,
       "give -o a file name"},
      {"two inputs from -", "diff", {"-", "-", "-o", P("x.ips")}, kExitBadUsage, "can be read once"},
      {"in place from -", "apply", {P("p.ips"), "-"}, kExitBadUsage, "cannot be patched in place"},
      {"two outputs to -",
       "extract",
       {P("Fix.exe"), "-o", "-", "--music", "-"},
       kExitBadUsage,
       "two outputs are the same file: standard output"},
  };
  for (const testing::CommandCase& c : refused) {
    EXPECT_EQ(Run(c.command, c.words), c.code) << c.what << ": " << err_;
    EXPECT_TRUE(Contains(err_, c.message)) << c.what << ": " << err_;
  }
  EXPECT_FALSE(fs::exists(P("-"))) << "no file named -";
}

}  // namespace
}  // namespace stubsmith
#endif
