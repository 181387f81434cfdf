// Start-up's decisions against an image of the test's own and files in a
// folder of its own, made the start directory for the test.
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <map>

#include "common/shipped_copy.h"
#include "runtime/fs.h"
#include "tests/fixtures/ips/test_files.h"

namespace {

using From = startup::MusicChoice::From;

// The resources of the test's image; each test starts with none.
std::map<std::string, std::vector<uint8_t>> imageResources;
bool Image(const char* name, bytes::ByteSpan& data) {
  auto found = imageResources.find(name);
  if (found == imageResources.end()) return false;
  data = found->second;
  return true;
}
struct FakeImage {
  FakeImage() { imageResources.clear(); }
  std::map<std::string, std::vector<uint8_t>>& resources = imageResources;
  operator startup::ProgramImage() const { return Image; }
};

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The folder is the current directory while the object lives.
class InFolder {
 public:
  InFolder() : before_(rtl::GetCurrentDir(32768)) { rtl::SetCurrentDir(dir.Path()); }
  ~InFolder() { rtl::SetCurrentDir(before_); }
  ipsfix::TempDir dir;

 private:
  std::string before_;
};

constexpr char kDateLine[] = " Date of creation: 01/02/2027 03:4:05   \r\n";
static_assert(sizeof kDateLine == 43);

TEST(Startup, PatchNameIsTheProgramsFileNameWithoutItsExtension) {
  EXPECT_EQ(startup::PatchNameOfProgram("C:\\Games\\Fix.exe"), "Fix");
  EXPECT_EQ(startup::PatchNameOfProgram("/opt/a.b.exe"), "a.b");
  EXPECT_EQ(startup::PatchNameOfProgram("C:\\FIX"), "FIX");
}

// The companion text wins over the embedded one, which wins over the
// built-in lines; only the built-in lines are appended.
TEST(Startup, InfoPanelTakesCompanionThenEmbeddedThenBuiltIn) {
  InFolder here;
  const std::string program = here.dir.File("Fix.exe");
  ipsfix::WriteFileBytes(program, std::vector<uint8_t>(1234, 0));
  FakeImage image;

  startup::InfoPanel builtIn = startup::FillInfoPanel(program, image, kDateLine);
  EXPECT_EQ(builtIn.infoFileFound, 0);
  EXPECT_EQ(builtIn.infoText, "");
  EXPECT_EQ(builtIn.appended,
            " The following executable patch was created by\r\n"
            " Velmoor's stubsmith program!\r\n"
            " Parameters:\r\n" +
                std::string(kDateLine) + " The size of the patch: 1234 bites\r\n Name of patch: Fix.exe");

  image.resources[shipped::kEmbeddedTextName] = Bytes(std::string("inside\0tail", 11));
  startup::InfoPanel embedded = startup::FillInfoPanel(program, image, kDateLine);
  EXPECT_EQ(embedded.infoFileFound, 0);
  EXPECT_EQ(embedded.infoText, std::string("inside\0tail", 11));  // the memo stops at the zero byte itself
  EXPECT_EQ(embedded.appended, "");

  ipsfix::WriteFileBytes(here.dir.File("Fix.txt"), Bytes("beside\r\n"));
  startup::InfoPanel companion = startup::FillInfoPanel(program, image, kDateLine);
  EXPECT_EQ(companion.infoFileFound, 1);
  EXPECT_EQ(companion.infoText, "beside\r\n");
  EXPECT_EQ(companion.appended, "");
}

// A program file that is not there shows size 0; an empty companion is
// found all the same and shows nothing.
TEST(Startup, InfoPanelEdges) {
  InFolder here;
  FakeImage image;
  startup::InfoPanel missing = startup::FillInfoPanel(here.dir.File("Gone.exe"), image, kDateLine);
  EXPECT_NE(missing.appended.find(" The size of the patch: 0 bites\r\n"), std::string::npos);
  EXPECT_NE(missing.appended.find(" Name of patch: Gone.exe"), std::string::npos);

  ipsfix::WriteFileBytes(here.dir.File("Gone.txt"), {});
  image.resources[shipped::kEmbeddedTextName] = Bytes("inside");
  startup::InfoPanel empty = startup::FillInfoPanel(here.dir.File("Gone.exe"), image, kDateLine);
  EXPECT_EQ(empty.infoFileFound, 1);
  EXPECT_EQ(empty.infoText, "");
  EXPECT_EQ(empty.appended, "");
}

TEST(Startup, CheckRecordOnlyWhenFilledIn) {
  FakeImage image;
  EXPECT_FALSE(startup::CheckOfProgram(image).has_value());
  image.resources[patch::kCheckResourceName] = std::vector<uint8_t>(patch::kCheckRecordSize, 0);
  EXPECT_FALSE(startup::CheckOfProgram(image).has_value());  // the plain program's
  const patch::CheckRecord record{{100, 0x11223344}, {120, 0x55667788}};
  std::vector<uint8_t> filled(patch::kCheckRecordSize);
  patch::EncodeCheckRecord(record, filled.data());
  image.resources[patch::kCheckResourceName] = filled;
  const auto read = startup::CheckOfProgram(image);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->original, record.original);
  EXPECT_EQ(read->result, record.result);
}

TEST(Startup, MusicTakesCompanionThenEmbedded) {
  InFolder here;
  FakeImage image;
  EXPECT_EQ(startup::ChooseMusic("Fix", image).from, From::None);
  image.resources[shipped::kEmbeddedMusicName] = Bytes("Extended Module: ");
  EXPECT_EQ(startup::ChooseMusic("Fix", image).from, From::Embedded);
  ipsfix::WriteFileBytes(here.dir.File("Fix.xm"), Bytes("x"));
  const startup::MusicChoice companion = startup::ChooseMusic("Fix", image);
  EXPECT_EQ(companion.from, From::Companion);
  EXPECT_EQ(companion.file, "Fix.xm");
  EXPECT_EQ(startup::ChooseMusic("Other", image).from, From::Embedded);
}

}  // namespace
