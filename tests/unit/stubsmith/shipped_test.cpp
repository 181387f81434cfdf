// Making a shipped copy and reading its patch back as the program does.
#include <gtest/gtest.h>

#include "tests/fixtures/ips/ips_writer.h"
#include "tests/unit/stubsmith/fixtures.h"
#include "tools/stubsmith/formats/pe.h"
#include "tools/stubsmith/formats/picture.h"
#include "tools/stubsmith/ship/shipped.h"

namespace stubsmith {
namespace {

using testing::BuildStub;
using testing::StubShape;

// Makes shipped copies from a fixture stub and a small IPS patch, then reads them back to check
// the date stamp, the picture, the marker and signatures. Make passes its arguments to
// MakeShippedCopy, whose output is the stub's image with the patch directly behind it.
// ReadShippedPatch searches such a copy for the marker and fills a ShippedPatch, which has to
// happen before UnsignedLength can tell a signed copy's padding and table from the patch. The
// tests share constants but no changing state. kPatch holds one record: two bytes for offset 3.
const Bytes kPatch = ipsfix::IpsWriter().Plain(3, {0xAA, 0xBB}).Patch();
// Month, day, year, hour, minute, second. The one-digit minute shows that the time is written
// without zero padding: 21:9:24, while the month becomes 02.
const StampDate kDate{2, 24, 2018, 21, 9, 24};
// Four zero bytes followed by "PATCH". In a finished copy the stub's last four bytes supply the
// zeros and the patch's own header supplies the text, so the marker arises where the two meet.
const auto kMarker = patch::MarkerBytes();

// A null picture leaves in.picture empty, which keeps the stub's own bitmap. Otherwise the span
// refers to the caller's bytes, so they must stay alive until the call returns.
bool Make(const Bytes& stub, const Bytes& patch, const Bytes* picture, MakeOutput& out, std::string& error) {
  MakeInputs in{stub, patch, std::nullopt, kDate};
  if (picture) in.picture = ByteSpan(*picture);
  return MakeShippedCopy(in, out, error);
}

TEST(MakeShippedCopy, StampsAppendsAndReadsBack) {
  Bytes stub = BuildStub();
  MakeOutput out;
  std::string error;
  ASSERT_TRUE(Make(stub, kPatch, nullptr, out, error)) << error;
  // This has to be an ASSERT: the comparisons below index out.file up to the stub's size and
  // beyond, so a shorter file must end the test here.
  ASSERT_EQ(out.file.size(), stub.size() + kPatch.size());
  EXPECT_TRUE(std::equal(kPatch.begin(), kPatch.end(), out.file.begin() + stub.size()));
  EXPECT_EQ(ReadDateLine(out.file), " Date of creation: 02/24/2018 21:9:24");
  ShippedPatch shipped;
  ASSERT_TRUE(ReadShippedPatch(out.file, shipped, error)) << error;
  // The image size is also the offset at which the patch's "PATCH" header starts, so it must equal
  // the stub's length exactly.
  EXPECT_EQ(shipped.imageSize, stub.size());
  ASSERT_EQ(shipped.patch.records.size(), 1u);
  EXPECT_EQ(shipped.patch.records[0].offset, 3u);
  // Nothing but the date field changed in the image (no picture given).
  size_t differing = 0;
  for (size_t i = 0; i < stub.size(); ++i) differing += stub[i] != out.file[i];
  // An upper bound and not an equality: a character of the new date that equals the old one at the
  // same place does not count as differing.
  EXPECT_LE(differing, kDateFieldSize);
}

TEST(MakeShippedCopy, PutsPicturesOfEveryKindIntoTheResourceInPlace) {
  struct Case {
    const char* what;
    Bytes bmp;
    const char* note;
  };
  const Case cases[] = {
      {"exact size", testing::SolidBmp(320, 224, 10, 20, 30), "taken as is"},
      {"small", testing::SolidBmp(32, 22, 10, 20, 30), "32 x 22, 24-bit scaled to 320 x 224"},
      {"large", testing::SolidBmp(800, 600, 10, 20, 30), "800 x 600, 24-bit scaled to 320 x 224"},
      {"wide", testing::SolidBmp(640, 200, 10, 20, 30),
       "640 x 200, 24-bit scaled to 320 x 224 from its middle 286 x 200; its aspect ratio differs from 320 x 224 by "
       "more than 10 %, so its left and right edges are cut off (--fit pad shows all of it)"},
      {"8-bit exact", testing::BuildBmp({320, 224, 8}), "converted to 24-bit bottom-up"},
      {"32-bit top-down", testing::BuildBmp({320, 224, 32, true}), "320 x 224, 32-bit top-down converted"},
  };
  for (const Case& c : cases) {
    Bytes stub = BuildStub();
    MakeOutput out;
    std::string error;
    ASSERT_TRUE(Make(stub, kPatch, &c.bmp, out, error)) << c.what << ": " << error;
    ASSERT_EQ(out.file.size(), stub.size() + kPatch.size()) << c.what;
    ASSERT_FALSE(out.notes.empty());
    EXPECT_NE(out.notes[0].find(c.note), std::string::npos) << c.what << ": " << out.notes[0];
    // The resource header is kept; the pixels are the picture's, bottom-up.
    size_t pixels = testing::StubPixelOffset(stub);
    EXPECT_TRUE(std::equal(stub.begin() + pixels - 40, stub.begin() + pixels, out.file.begin() + pixels - 40));
    DecodedPicture decoded;
    std::string note;
    ASSERT_TRUE(DecodePicture(c.bmp, FitChoice{}.background, decoded, error));
    Bytes rows = EncodeBottomUpRows(FitPicture(decoded, FitChoice{}, 320, 224, note));
    ASSERT_EQ(rows.size(), 215040u);
    size_t first = std::mismatch(rows.begin(), rows.end(), out.file.begin() + pixels).first - rows.begin();
    EXPECT_EQ(first, rows.size()) << c.what << ": first differing pixel byte " << first;
  }
}

// Compares against the BMP's raw bytes without going through the decoder, so a change that
// decoding and encoding share would still show up here.
TEST(MakeShippedCopy, ExactPictureBytesGoInUnchanged) {
  Bytes bmp = testing::BuildBmp({320, 224, 24});
  MakeOutput out;
  std::string error;
  Bytes stub = BuildStub();
  ASSERT_TRUE(Make(stub, kPatch, &bmp, out, error)) << error;
  size_t pixels = testing::StubPixelOffset(stub);
  // 54 is the 14-byte file header plus the 40-byte info header; the pixel rows follow directly.
  EXPECT_TRUE(std::equal(bmp.begin() + 54, bmp.end(), out.file.begin() + pixels));
}

TEST(MakeShippedCopy, BreaksAMarkerThatThePictureForms) {
  // Black pixels followed by the bytes of "PATCH" would stop the program's
  // search inside the picture; one byte of each such place is nudged by 1.
  Bytes bmp = testing::SolidBmp(320, 224, 0, 0, 0);
  // The BPS marker likewise.
  const char* tag = "PATCH";
  for (size_t at : {size_t{54 + 4000}, size_t{54 + 100000}}) std::copy(tag, tag + 5, bmp.begin() + at);
  const char* bpsTag = "BPS1";
  std::copy(bpsTag, bpsTag + 4, bmp.begin() + 54 + 150000);
  Bytes stub = BuildStub();
  MakeOutput out;
  std::string error;
  ASSERT_TRUE(Make(stub, kPatch, &bmp, out, error)) << error;
  ShippedPatch shipped;
  ASSERT_TRUE(ReadShippedPatch(out.file, shipped, error)) << error;
  EXPECT_EQ(shipped.imageSize, stub.size());
  ASSERT_EQ(out.notes.size(), 2u);
  EXPECT_NE(out.notes[1].find("3 pixel bytes changed by 1"), std::string::npos) << out.notes[1];
  size_t pixels = testing::StubPixelOffset(stub);
  size_t changed = 0;
  for (size_t i = 0; i < 215040; ++i) changed += out.file[pixels + i] != bmp[54 + i];
  EXPECT_EQ(changed, 3u);
}

TEST(MakeShippedCopy, RefusesBadInputsWithTheirReason) {
  struct Case {
    const char* what;
    Bytes stub;
    Bytes patch;
    std::optional<Bytes> picture;
    const char* message;
  };
  auto stubWith = [](auto change) {
    StubShape s;
    change(s);
    return BuildStub(s);
  };
  Bytes marked = BuildStub();
  marked.insert(marked.end() - 16, kMarker.begin(), kMarker.end());
  const Case cases[] = {
      {"stub not a PE", {'#', '!', '/', 'b', 'i', 'n', 0, 0, 0, 0}, kPatch, std::nullopt, "not a PE file"},
      {"malformed IPS", BuildStub(), {'I', 'P', 'S', '!'}, std::nullopt, "no \"PATCH\" header"},
      {"a BPS patch cut short", BuildStub(), {'B', 'P', 'S', '1', 0x80, 0x80, 0x80}, std::nullopt, "cut short"},
      {"truncated IPS", BuildStub(), Bytes(kPatch.begin(), kPatch.end() - 4), std::nullopt, "cut short"},
      {"IPS without terminator", BuildStub(), Bytes(kPatch.begin(), kPatch.end() - 3), std::nullopt, "no terminator"},
      {"picture cut short", BuildStub(), kPatch, Bytes{'G', 'I', 'F', '8', '9', 'a'}, "not a usable GIF file"},
      {"picture of no known format", BuildStub(), kPatch, Bytes{'h', 'i'}, "not a PNG, JPEG, GIF or BMP file"},
      {"resource of another size", stubWith([](StubShape& s) { s.width = 100; }), kPatch,
       testing::SolidBmp(4, 4, 0, 0, 0), "not a 320 x 224 24-bit bottom-up bitmap"},
      {"no resource", stubWith([](StubShape& s) { s.resourceName = "OTHER"; }), kPatch, std::nullopt,
       "no resource FORM1_IMAGESHOW1_BRUSH_BMP"},
      {"no date line", stubWith([](StubShape& s) { s.dateLines = 0; }), kPatch, std::nullopt, "no creation-date line"},
      {"two date lines", stubWith([](StubShape& s) { s.dateLines = 2; }), kPatch, std::nullopt,
       "2 creation-date lines"},
      {"no zero end", stubWith([](StubShape& s) { s.zeroEnd = false; }), kPatch, std::nullopt, "four zero bytes"},
      {"stub already patched", marked, kPatch, std::nullopt, "the stub itself holds the marker"},
  };
  for (const Case& c : cases) {
    MakeOutput out;
    std::string error;
    MakeInputs in{c.stub, c.patch, std::nullopt, kDate};
    if (c.picture) in.picture = ByteSpan(*c.picture);
    EXPECT_FALSE(MakeShippedCopy(in, out, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    EXPECT_TRUE(out.file.empty()) << c.what;
  }
}

// Only the last dot counts, so a.b.exe keeps a.b. A name without a dot stays whole, and one that
// starts with its only dot becomes empty.
TEST(PatchNameOf, CutsFromTheLastDotAsTheProgramDoes) {
  const std::pair<const char*, const char*> cases[] = {
      {"Fix.exe", "Fix"}, {"a.b.exe", "a.b"}, {"FIX", "FIX"}, {"Fix.", "Fix"}, {".exe", ""}};
  for (const auto& [file, name] : cases) EXPECT_EQ(PatchNameOf(file), name) << file;
}

TEST(ReadShippedPatch, FindsTheFirstMarkerAndValidatesThePatch) {
  Bytes stub = BuildStub();
  MakeOutput out;
  std::string error;
  ASSERT_TRUE(Make(stub, kPatch, nullptr, out, error)) << error;
  ShippedPatch shipped;
  // Cut inside the record: the program would read past the end.
  Bytes cut(out.file.begin(), out.file.end() - 5);
  // The 5 bytes dropped are the terminator and both data bytes, while the record's header still
  // promises two.
  EXPECT_FALSE(ReadShippedPatch(cut, shipped, error));
  EXPECT_NE(error.find("cut short"), std::string::npos) << error;
  // The bare stub ends in four zeros but no "PATCH" follows them, so there is no marker to find.
  EXPECT_FALSE(ReadShippedPatch(stub, shipped, error));
  EXPECT_NE(error.find("no patch found"), std::string::npos) << error;
  // A marker at the very start: the header is read from position 4.
  Bytes atStart(kMarker.begin(), kMarker.end());
  // The smallest patch that reads: the marker's "PATCH" is the header and the terminator follows
  // at once, with no records. The four zeros in front count as the image.
  atStart.insert(atStart.end(), {'E', 'O', 'F'});
  ASSERT_TRUE(ReadShippedPatch(atStart, shipped, error)) << error;
  EXPECT_EQ(shipped.imageSize, 4u);
  EXPECT_TRUE(shipped.patch.records.empty());
}

// Signing as Authenticode tools do it: zeros up to a multiple of 8, the
// certificate table appended, the security directory naming it and a new
// header checksum. The table's bytes are arbitrary here.
constexpr size_t kSecurityEntryAt = 0x58 + 96 + 4 * 8;  // the fixture's PE32 optional header is at 0x58
// The checksum field lies 64 bytes into the optional header. Like the security entry, it is a
// fixed place that holds just for the fixture's header layout.
constexpr size_t kChecksumAt = 0x58 + 64;

// Works on its own copy of the file, so callers keep the unsigned bytes to compare with.
Bytes Signed(Bytes file, size_t tableSize = 1500) {
  while (file.size() % 8 != 0) file.push_back(0);
  // Taken after the padding and before the table is appended: the security directory holds a file
  // offset, and this one is a multiple of 8.
  const uint32_t at = static_cast<uint32_t>(file.size());
  for (size_t i = 0; i < tableSize; ++i) file.push_back(static_cast<uint8_t>(i * 7 + 1));
  // Offset and size of the table, then a fixed checksum that is not computed from the file. The
  // loop below stores each word lowest byte first, so 1500 becomes DC 05 00 00.
  const uint32_t words[3] = {at, static_cast<uint32_t>(tableSize), 0x1234ABCD};
  const size_t where[3] = {kSecurityEntryAt, kSecurityEntryAt + 4, kChecksumAt};
  for (int w = 0; w < 3; ++w)
    for (int b = 0; b < 4; ++b) file[where[w] + b] = static_cast<uint8_t>(words[w] >> (8 * b));
  return file;
}

TEST(Signature, ACopySignedAfterMakeReadsAsTheUnsignedCopy) {
  // Patch lengths that leave every amount of padding, with and without a
  // truncation size (whose bytes may end in zeros) after the terminator.
  for (bool truncation : {false, true}) {
    // Eight data lengths in a row, 1 to 8, give the copy every remainder modulo 8 and so 0 to 7
    // bytes of padding.
    for (size_t extra = 0; extra < 8; ++extra) {
      Bytes patch = ipsfix::IpsWriter().Plain(3, extra + 1, 0xAA).Patch();
      // A big-endian size of 0x010000. Its two trailing zeros look just like padding, so the
      // unsigned length has to come from the patch's structure and not from stripping zeros.
      if (truncation) patch.insert(patch.end(), {0x01, 0x00, 0x00});
      MakeOutput out;
      std::string error;
      ASSERT_TRUE(Make(BuildStub(), patch, nullptr, out, error)) << error;
      const Bytes signedCopy = Signed(out.file);
      ShippedPatch shipped;
      ASSERT_TRUE(ReadShippedPatch(signedCopy, shipped, error)) << error;
      EXPECT_EQ(shipped.patch.records.size(), 1u);
      size_t table = 0;
      EXPECT_EQ(UnsignedLength(signedCopy, shipped, table), out.file.size()) << extra << " " << truncation;
      EXPECT_EQ(table, 1500u);
      // Read again from the unsigned copy, since UnsignedLength needs the ShippedPatch that
      // belongs to the file it is given. Without a signature it returns the whole length and sets
      // the table size to 0.
      ASSERT_TRUE(ReadShippedPatch(out.file, shipped, error)) << error;
      EXPECT_EQ(UnsignedLength(out.file, shipped, table), out.file.size());
      EXPECT_EQ(table, 0u);
    }
  }
}

TEST(Signature, MakeStripsASignedStubsSignatureAndSaysSo) {
  for (size_t padding : {0, 3}) {
    Bytes stub = BuildStub();
    // Rounds the stub up to a multiple of 8 and then adds 0 or 3 bytes, so signing pads it by 0 or
    // by 5. The spaces go in front of the last four bytes, because the stub must still end in
    // zeros.
    stub.insert(stub.end() - 4, (8 - stub.size() % 8) % 8 + padding, 0x20);  // stub sizes of both kinds
    MakeOutput plain, fromSigned;
    std::string error;
    ASSERT_TRUE(Make(stub, kPatch, nullptr, plain, error)) << error;
    ASSERT_TRUE(Make(Signed(stub), kPatch, nullptr, fromSigned, error)) << error;
    ASSERT_EQ(fromSigned.notes.size(), plain.notes.size() + 1);
    EXPECT_NE(fromSigned.notes[0].find("the stub was signed: its signature is removed"), std::string::npos);
    // The same copy, the signing tool's zero padding aside.
    Bytes expected = plain.file;
    // The signing padding stays in the image, between the stub and the patch. Comparing whole
    // files also requires the security entry and the checksum to match those of a copy made from
    // the unsigned stub.
    expected.insert(expected.end() - kPatch.size(), (8 - stub.size() % 8) % 8, 0);
    EXPECT_EQ(fromSigned.file, expected) << padding;
  }
  // A table that does not end the file is none a signing tool writes.
  Bytes odd = Signed(BuildStub());
  // 16 bytes keep the file's length a multiple of 8, so what is wrong is that the table now ends
  // before the file does.
  odd.insert(odd.end(), 16, 0);
  MakeOutput out;
  std::string error;
  EXPECT_FALSE(Make(odd, kPatch, nullptr, out, error));
  EXPECT_NE(error.find("the stub's signature is not at its end"), std::string::npos) << error;
}

}  // namespace
}  // namespace stubsmith
