// Copies that carry their text and module inside: the resources grown into a
// new section (read back by the resource lookup make and check use), the
// markers that must not get into the image, and make/check/extract --embed.
#include <gtest/gtest.h>

#include "common/shipped_copy.h"
#include "patch/bps/bps_marker.h"
#include "tests/fixtures/xm/xm_writer.h"
#include "tests/unit/stubsmith/cli_fixture.h"
#include "tools/stubsmith/formats/pe.h"
#include "tools/stubsmith/ship/shipped.h"

namespace stubsmith {
namespace {

using testing::BuildStub;

// Checks that text and music can be put inside a program image as resources and read back, first
// on the bytes and then through the commands. AddResources grows the image that BuildStub makes,
// and the result is read both by FindNamedResource and by LoaderFinds, a second lookup written
// here that depends on the order of the tree. MakeShippedCopy then adds the patch behind the grown
// image, and EmbedCli repeats the trip with make, check and extract. Offsets such as 0x58 rest on
// the stub's layout, with its PE header at 0x40.
uint32_t U32At(const Bytes& b, size_t at) { return ByteReader(b, at).U32le(); }

// The bytes of resource (type, name), or nothing.
std::optional<Bytes> ResourceBytes(const Bytes& image, uint32_t type, const std::string& name) {
  FileSpan span;
  std::string error;
  // A resource that is absent and an image that cannot be read both give nullopt, and the error
  // text is dropped. A resource of size zero still gives a value, an empty one.
  if (!FindNamedResource(image, type, name, span, error)) return std::nullopt;
  return Bytes(image.begin() + span.offset, image.begin() + span.offset + span.size);
}

// Makes repeatable data: Filled(3, 1) is 1, 8, 15. As 7 is odd, 256 bytes pass before the pattern
// repeats, and two different seeds differ at every position, so swapped resources are noticed.
Bytes Filled(size_t size, uint8_t seed) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

TEST(AddResources, KeepsTheOldDataInPlaceAndFindsTheNew) {
  const Bytes stub = BuildStub();
  FileSpan picture, check;
  std::string error;
  ASSERT_TRUE(FindNamedResource(stub, kResourceTypeBitmap, kPictureResourceName, picture, error)) << error;
  ASSERT_TRUE(FindNamedResource(stub, kResourceTypeData, "FILECHECK", check, error)) << error;
  // Sizes around the alignments, an empty one, and one far larger than the stub.
  for (size_t size : {size_t{0}, size_t{1}, size_t{0x1FC}, size_t{0x200}, size_t{300000}}) {
    SCOPED_TRACE(size);
    Bytes image = stub;
    const Bytes text = Filled(size, 1), music = Filled(size / 2 + 3, 2);
    std::vector<FileSpan> placed;
    ASSERT_TRUE(AddResources(image,
                             {{kResourceTypeData, shipped::kEmbeddedTextName, text},
                              {kResourceTypeData, shipped::kEmbeddedMusicName, music}},
                             placed, error))
        << error;
    EXPECT_EQ(ResourceBytes(image, kResourceTypeData, shipped::kEmbeddedTextName), text);
    EXPECT_EQ(ResourceBytes(image, kResourceTypeData, shipped::kEmbeddedMusicName), music);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_TRUE(std::equal(text.begin(), text.end(), image.begin() + placed[0].offset));
    // What make stamps in place was found before and is found at the same bytes after.
    FileSpan after;
    ASSERT_TRUE(FindNamedResource(image, kResourceTypeBitmap, kPictureResourceName, after, error)) << error;
    EXPECT_EQ(after.offset, picture.offset);
    ASSERT_TRUE(FindNamedResource(image, kResourceTypeData, "FILECHECK", after, error)) << error;
    EXPECT_EQ(after.offset, check.offset);
    EXPECT_TRUE(std::equal(stub.begin() + 0x200, stub.end(), image.begin() + 0x200)) << "a section moved";
    // The headers: two sections, the second covering the new data; the image
    // ends on the file alignment with the zeros the patch marker needs.
    const size_t opt = 0x58;
    EXPECT_EQ(ByteReader(image, 0x46).U16le(), 2);
    const size_t section = opt + 224 + 40;
    const uint32_t rva = U32At(image, section + 12), raw = U32At(image, section + 16), at = U32At(image, section + 20);
    EXPECT_EQ(U32At(image, opt + 96 + 16), rva);
    EXPECT_EQ(rva % 0x1000, 0u);
    EXPECT_EQ(size_t{at} + raw, image.size());
    EXPECT_EQ(image.size() % 0x200, 0u);
    EXPECT_GE(U32At(image, opt + 56), rva + U32At(image, section + 8));
    EXPECT_TRUE(std::all_of(image.end() - 4, image.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(U32At(image, opt + 64), 0u) << "a checksum of 0 (not used) stays 0";
    // The tree written is one the same code reads and grows again.
    ASSERT_TRUE(AddResources(image, {{kResourceTypeData, "ANOTHER", Bytes{9}}}, placed, error)) << error;
    EXPECT_EQ(ResourceBytes(image, kResourceTypeData, "ANOTHER"), Bytes{9});
    EXPECT_EQ(ResourceBytes(image, kResourceTypeData, shipped::kEmbeddedMusicName), music);
    EXPECT_EQ(ResourceBytes(image, kResourceTypeBitmap, std::string(kPictureResourceName)),
              Bytes(stub.begin() + picture.offset, stub.begin() + picture.offset + picture.size));
  }
}

// The lookup as the system loader makes it, independently of the reader
// make uses: a binary search in each table, the named entries (upper-case
// UTF-16, compared unit by unit, a shorter prefix first) before the numbered
// ones in ascending order. A tree out of that order loses resources here.
std::optional<Bytes> LoaderFinds(const Bytes& image, uint32_t type, const std::string& name) {
  const size_t opt = 0x58, sections = opt + 224;
  const uint32_t dirRva = U32At(image, opt + 96 + 16);
  // Turns an address in memory into a file offset through the section that holds it: with a
  // section at 0x2000 stored at 0x400, address 0x2010 is byte 0x410. An address in no section
  // gives SIZE_MAX.
  auto fileOffset = [&](uint32_t rva) -> size_t {
    for (size_t i = 0; i < ByteReader(image, 0x46).U16le(); ++i) {
      const size_t h = sections + 40 * i;
      const uint32_t va = U32At(image, h + 12), size = U32At(image, h + 16);
      if (rva >= va && rva < va + size) return U32At(image, h + 20) + (rva - va);
    }
    return SIZE_MAX;
  };
  const size_t root = fileOffset(dirRva);
  // Searches one table, given by its file offset, and returns the offset of what the entry points
  // to, counted from the root and not from the table. That is why callers add root again.
  auto search = [&](size_t table, bool byName, uint32_t id, const std::string& key) -> std::optional<uint32_t> {
    const int named = ByteReader(image, table + 12).U16le(), numbered = ByteReader(image, table + 14).U16le();
    // Named entries come first in a table, so with 2 named and 3 numbered ones a name is sought in
    // 0 to 1 and a number in 2 to 4. A table without entries of the kind gives an empty range and
    // nullopt.
    int low = byName ? 0 : named, high = byName ? named - 1 : named + numbered - 1;
    while (low <= high) {
      const int mid = (low + high) / 2;
      const uint32_t entry = U32At(image, table + 16 + 8 * mid);
      int order;
      if (byName) {
        // For a named entry the top bit is a flag and the rest an offset from the root to the
        // string: a 16-bit length, then that many UTF-16 units.
        const size_t at = root + (entry & 0x7FFFFFFF);
        std::u16string have;
        for (uint16_t k = 0; k < ByteReader(image, at).U16le(); ++k) have += ByteReader(image, at + 2 + 2 * k).U16le();
        const std::u16string want(key.begin(), key.end());
        order = want.compare(have);
      } else {
        order = id < entry ? -1 : id > entry ? 1 : 0;
      }
      // The top bit of the second word marks a further table and is masked off to leave the
      // offset.
      if (order == 0) return U32At(image, table + 16 + 8 * mid + 4) & 0x7FFFFFFF;
      (order < 0 ? high : low) = order < 0 ? mid - 1 : mid + 1;
    }
    return std::nullopt;
  };
  // The levels are type, name and language. Types are sought by number and resources by name, and
  // a missing type ends the search before the second level.
  const auto names = search(root, false, type, "");
  const auto languages = names ? search(root + *names, true, 0, name) : std::nullopt;
  if (!languages) return std::nullopt;
  const size_t entry = root + U32At(image, root + *languages + 16 + 4);  // the first language
  // The data entry holds an address in memory, not a file offset, followed by the size, so it goes
  // through fileOffset.
  const size_t data = fileOffset(U32At(image, entry));
  return Bytes(image.begin() + data, image.begin() + data + U32At(image, entry + 4));
}

TEST(AddResources, WritesTheTreeInTheOrderTheLoaderSearches) {
  Bytes image = BuildStub();
  // Read before the image grows, to compare with what the loader's search finds afterwards.
  const Bytes picture = *ResourceBytes(image, kResourceTypeBitmap, std::string(kPictureResourceName));
  // Given out of order, in old and new types, one name a prefix of another.
  const std::vector<std::pair<uint32_t, std::string>> names = {
      {10, "ZED"}, {24, "B"}, {10, "AB"}, {5, "MIDDLE"}, {10, "A"}, {10, "MUSICXM"}, {1, "X"}, {10, "FILECHECKS"}};
  std::vector<Bytes> data;
  std::vector<AddedResource> added;
  // Each resource gets its own length and seed, from 10 bytes up to 17, so a search that lands on
  // a neighbouring entry returns visibly wrong data.
  for (size_t i = 0; i < names.size(); ++i) data.push_back(Filled(10 + i, static_cast<uint8_t>(i)));
  for (size_t i = 0; i < names.size(); ++i) added.push_back({names[i].first, names[i].second, data[i]});
  std::vector<FileSpan> placed;
  std::string error;
  ASSERT_TRUE(AddResources(image, added, placed, error)) << error;
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(LoaderFinds(image, names[i].first, names[i].second), data[i]);
  EXPECT_EQ(LoaderFinds(image, kResourceTypeBitmap, std::string(kPictureResourceName)), picture);
  // FILECHECK was in the stub and is a prefix of the added FILECHECKS, so old and new names have
  // to be merged into one order for both to be found.
  EXPECT_EQ(LoaderFinds(image, kResourceTypeData, "FILECHECK"), Bytes(20, 0));
  EXPECT_EQ(LoaderFinds(image, kResourceTypeData, "NONE"), std::nullopt);
  EXPECT_EQ(LoaderFinds(image, 7, "A"), std::nullopt);
}

TEST(AddResources, RefusesImagesItCannotGrowSafely) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
    const char* error;
  };
  const Case cases[] = {
      {"no room for a section header", [](Bytes& b) { b[0x58 + 224 + 40 + 3] = 1; }, "no room for one more section"},
      {"data after the last section", [](Bytes& b) { b.push_back(0x11); }, "data after its last section"},
      {"a 64-bit image", [](Bytes& b) { b[0x58] = 0x0B, b[0x59] = 0x02; }, "not a 32-bit PE image"},
      // Its end, added in 32 bits, would come back round into the file.
      {"a section's data just below 4 GiB",
       [](Bytes& b) { b[0x58 + 224 + 20 + 3] = 0xFF, b[0x58 + 224 + 20 + 2] = 0xFF; }, "points past the file"},
      {"the resource name already there", [](Bytes&) {}, "already holds a resource FILECHECK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = BuildStub();
    c.spoil(image);
    const Bytes before = image;
    std::vector<FileSpan> placed;
    std::string error;
    EXPECT_FALSE(AddResources(image, {{kResourceTypeData, "FILECHECK", Bytes{1}}}, placed, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(image, before);
  }
}

TEST(MakeShippedCopy, EmbedsTextAndModuleButNeverTheMarker) {
  const Bytes stub = BuildStub();
  const Bytes patchFile = ipsfix::IpsWriter().Plain(3, {0xAA}).Patch();
  const Bytes text = {' ', 'h', 'i', '\r', '\n'};
  const Bytes plainModule = Filled(5000, 3);
  Bytes markedModule = plainModule;
  const auto marker = patch::MarkerBytes();
  std::copy(marker.begin(), marker.end(), markedModule.begin() + 0x123);  // as a sample named "PATCH" would
  Bytes bpsModule = plainModule;
  const auto bps = patch::bps::MarkerBytes();
  std::copy(bps.begin(), bps.end(), bpsModule.begin() + 0x456);
  Bytes zeroText = text;
  zeroText.insert(zeroText.begin() + 2, 0);
  using Input = MakeOutput::Input;
  struct Case {
    const char* what;
    const Bytes* text;
    const Bytes* module;
    Input culprit;
    const char* error;
  };
  const Case cases[] = {
      {"both", &text, &plainModule, Input::None, ""},
      {"text only", &text, nullptr, Input::None, ""},
      {"module only", nullptr, &plainModule, Input::None, ""},
      {"a module holding the marker", &text, &markedModule, Input::Music,
       "holds the bytes 00 00 00 00 \"PATCH\" at 0x123"},
      {"a module holding the BPS marker", &text, &bpsModule, Input::Music,
       "holds the bytes 00 00 00 00 \"BPS1\" at 0x456"},
      {"a text holding a zero byte", &zeroText, &plainModule, Input::Text, "not a text: it holds a zero byte at 0x2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeInputs in{stub, patchFile, std::nullopt, StampDate{2, 24, 2018, 21, 9, 24}};
    if (c.text) in.embeddedText = ByteSpan(*c.text);
    if (c.module) in.embeddedMusic = ByteSpan(*c.module);
    MakeOutput out;
    std::string error;
    const bool made = MakeShippedCopy(in, out, error);
    EXPECT_EQ(out.culprit, c.culprit);
    if (c.culprit != Input::None) {
      EXPECT_FALSE(made);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(made) << error;
    // The program finds its patch right after the grown image, and the copy
    // carries exactly what it was given.
    ShippedPatch shipped;
    ASSERT_TRUE(ReadShippedPatch(out.file, shipped, error)) << error;
    EXPECT_EQ(shipped.imageSize, out.file.size() - patchFile.size());
    ASSERT_EQ(shipped.patch.records.size(), 1u);
    const Embedded embedded = ReadEmbedded(ByteSpan(out.file).first(shipped.imageSize));
    EXPECT_EQ(embedded.text.has_value(), c.text != nullptr);
    EXPECT_EQ(embedded.music.has_value(), c.module != nullptr);
    if (c.text) {
      EXPECT_TRUE(std::ranges::equal(*embedded.text, *c.text));
    }
    if (c.module) {
      EXPECT_TRUE(std::ranges::equal(*embedded.music, *c.module));
    }
    EXPECT_EQ(ReadDateLine(out.file), " Date of creation: 02/24/2018 21:9:24");
  }
  // A plain copy carries neither.
  MakeOutput plain;
  std::string error;
  ASSERT_TRUE(MakeShippedCopy({stub, patchFile, std::nullopt, StampDate{}}, plain, error)) << error;
  EXPECT_EQ(plain.file.size(), stub.size() + patchFile.size());
  const Embedded none = ReadEmbedded(plain.file);
  EXPECT_FALSE(none.text || none.music);
}

class EmbedCli : public testing::CliTest {
 protected:
  // Puts a case's options after the usual patch, output and stub, and returns the exit code.
  // Repeated calls in one test write the same Fix.exe.
  int Make(std::vector<std::string> more) {
    std::vector<std::string> words = {"--ips", P("patch.ips"), "-o", P("Fix.exe"), "--stub", P("patcher.exe")};
    words.insert(words.end(), more.begin(), more.end());
    return Run("make", words);
  }
};

TEST_F(EmbedCli, MakeCheckExtractRoundTrip) {
  const Bytes song = xmfixture::BuildXm(xmfixture::XmModule{});
  Write("song.xm", song);
  Write("notes.txt", {'c', 'a', 'f', 0xC3, 0xA9, '\r', '\n'});  // UTF-8, shown as Windows-1252
  ASSERT_EQ(Make({"--info", P("notes.txt"), "--music", P("song.xm"), "--embed"}), kExitOk) << err_;
  EXPECT_FALSE(fs::exists(P("Fix.txt")));
  EXPECT_FALSE(fs::exists(P("Fix.xm")));
  EXPECT_NE(out_.find("embedded: " + P("song.xm") + ", " + std::to_string(song.size()) + " bytes"), std::string::npos)
      << out_;
  ASSERT_EQ(Run("check", {P("Fix.exe")}), kExitOk) << err_;
  EXPECT_NE(out_.find("picture: 320 x 224, 24-bit"), std::string::npos) << out_;
  EXPECT_NE(out_.find("text: embedded, 6 bytes\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("music: embedded, " + std::to_string(song.size()) +
                      " bytes, \"test module\", XM 1.04, 4 channels, 7.7 s, loops to 0:00.0\n"),
            std::string::npos)
      << out_;
  EXPECT_NE(out_.find("made for: not recorded"), std::string::npos) << out_;
  ASSERT_EQ(Run("extract", {P("Fix.exe"), "--text", P("t.txt"), "--music", P("m.xm"), "-o", P("p.ips")}), kExitOk)
      << err_;
  EXPECT_EQ(Read("t.txt"), (Bytes{'c', 'a', 'f', 0xE9, '\r', '\n'}));
  EXPECT_EQ(Read("m.xm"), song);
  EXPECT_EQ(Read("p.ips"), Read("patch.ips"));

  // A plain copy: check says so, and extract of what it lacks writes nothing.
  ASSERT_EQ(Make({}), kExitOk) << err_;
  ASSERT_EQ(Run("check", {P("Fix.exe")}), kExitOk) << err_;
  EXPECT_NE(out_.find("text: not embedded"), std::string::npos) << out_;
  EXPECT_NE(out_.find("music: not embedded"), std::string::npos) << out_;
  EXPECT_EQ(Run("extract", {P("Fix.exe"), "-o", P("again.ips"), "--music", P("none.xm")}), kExitBadInput);
  EXPECT_NE(err_.find("carries no module (it was made without --embed --music)"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(P("none.xm")));
  EXPECT_FALSE(fs::exists(P("again.ips")));
  EXPECT_EQ(Run("extract", {P("Fix.exe"), "-o", P("same"), "--text", P("same")}), kExitBadUsage);
  EXPECT_NE(err_.find("two outputs are the same file"), std::string::npos) << err_;
}

// A text that quotes the copy's own date line is no second date line: the
// copy's is the one in the image, before what make embedded.
TEST_F(EmbedCli, AnEmbeddedTextThatQuotesTheDateLineLeavesTheCopysOwn) {
  // The quoted line has the same form as the real one, leading space included, but another date,
  // so the lines checked below show which of the two was picked.
  const std::string quoted = "Built on\r\n Date of creation: 01/01/2000 0:0:0\r\n";
  Write("notes.txt", Bytes(quoted.begin(), quoted.end()));
  ASSERT_EQ(Make({"--info", P("notes.txt"), "--embed", "--date", "02/24/2018 21:9:24"}), kExitOk) << err_;
  EXPECT_NE(out_.find("\n Date of creation: 02/24/2018 21:9:24\n"), std::string::npos) << out_;
  ASSERT_EQ(Run("check", {P("Fix.exe")}), kExitOk) << err_;
  EXPECT_NE(out_.find("date line: Date of creation: 02/24/2018 21:9:24\n"), std::string::npos) << out_;
}

TEST_F(EmbedCli, RefusalsWriteNothing) {
  Write("song.xm", xmfixture::BuildXm(xmfixture::XmModule{}));
  Write("text.txt", {'o', 'k'});
  Write("binary.txt", {'M', 'Z', 0, 0, 0x90});
  Write("bad.xm", Bytes(300, 'x'));
  xmfixture::XmSample sample;
  // Four zero bytes followed by PATCH make up the marker, here inside the sample data of an
  // otherwise playable module.
  sample.raw = Bytes{1, 2, 0, 0, 0, 0, 'P', 'A', 'T', 'C', 'H', 3};
  xmfixture::XmModule marked;
  marked.instruments = {xmfixture::OneSampleInstrument(sample)};
  Write("marked.xm", xmfixture::BuildXm(marked));
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string error;
  };
  const Case cases[] = {
      {{"--embed"}, kExitBadUsage, "--embed needs --info or --music"},
      {{"--info", P("binary.txt"), "--embed"},
       kExitBadInput,
       P("binary.txt") + ": this is not a text file: it holds 2 zero bytes"},
      {{"--music", P("bad.xm"), "--embed"}, kExitBadInput, P("bad.xm") + ": the player refuses the song"},
      {{"--info", P("text.txt"), "--music", P("marked.xm"), "--embed"},
       kExitBadInput,
       P("marked.xm") + ": holds the bytes 00 00 00 00 \"PATCH\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(Make(c.words), c.code) << err_;
    EXPECT_NE(err_.find(c.error), std::string::npos) << err_;
    EXPECT_FALSE(fs::exists(P("Fix.exe")));
    // The last case comes with a usable text, so this also shows that the good half of a refused
    // request is not written.
    EXPECT_FALSE(fs::exists(P("Fix.txt")));
    EXPECT_FALSE(fs::exists(P("Fix.xm")));
  }
}

TEST_F(EmbedCli, WarnsAboutALargeModuleAndACompanionThatWins) {
  xmfixture::XmSample sample;
  // One byte above 1 MiB in the sample alone, so the module is over the limit whatever its headers
  // add.
  sample.raw = Filled((1u << 20) + 1, 5);
  xmfixture::XmModule big;
  big.instruments = {xmfixture::OneSampleInstrument(sample)};
  Write("big.xm", xmfixture::BuildXm(big));
  // Written before make runs, because the warning is about a companion that already lies beside
  // the output.
  Write("Fix.txt", {'o', 'l', 'd'});
  Write("text.txt", {'n', 'e', 'w'});
  ASSERT_EQ(Make({"--music", P("big.xm"), "--info", P("text.txt"), "--embed"}), kExitOk) << err_;
  EXPECT_NE(err_.find("warning: " + P("big.xm") + ": a module of 1"), std::string::npos) << err_;
  EXPECT_NE(err_.find("above 1 MiB"), std::string::npos) << err_;
  EXPECT_NE(err_.find("Fix.txt is already beside the output and the program will show it instead of the embedded one"),
            std::string::npos)
      << err_;
  // The earlier companion is only warned about, neither replaced nor removed.
  EXPECT_EQ(Read("Fix.txt"), (Bytes{'o', 'l', 'd'}));
}

}  // namespace
}  // namespace stubsmith
