// Locating the picture resource and restamping the creation-date line.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/unit/stubsmith/fixtures.h"
#include "tools/stubsmith/formats/date_line.h"
#include "tools/stubsmith/formats/pe.h"

namespace stubsmith {
namespace {

using testing::BuildStub;
using testing::StubShape;

// Builds a small PE file in memory, then finds the picture in its resources and rewrites the
// creation date in its text, checking results and refusals. Each test makes its own stub, because
// the damaging cases and StampDateLine change the bytes in place. The resource tests go through
// FindNamedResource, which returns a span of the file rather than a copy. The date tests follow
// the path of a stamp: parse the text, format it as a field of fixed width, find the one line and
// overwrite only that field.
TEST(PeResource, FindsTheBitmapByNameCaseInsensitively) {
  Bytes stub = BuildStub();
  for (std::string_view name : {"FORM1_IMAGESHOW1_BRUSH_BMP", "form1_imageshow1_brush_bmp"}) {
    FileSpan span;
    std::string error;
    ASSERT_TRUE(FindNamedResource(stub, kResourceTypeBitmap, name, span, error)) << error;
    // A bitmap resource starts with its 40-byte header and has no file header in front of it. The
    // pixels take 320 x 224 x 3 = 215040 bytes.
    EXPECT_EQ(span.size, 40u + 215040u);
    EXPECT_EQ(span.offset + 40, testing::StubPixelOffset(stub));
  }
}

// Where the resource directory holds the picture's name (UTF-16).
size_t PictureNameAt(const Bytes& stub) {
  // Little-endian, as the resource directory stores names. The stub must hold these letters: if
  // they were missing, the result would be the size of the stub, which is no valid index.
  const uint8_t name[] = {'F', 0, 'O', 0, 'R', 0, 'M', 0};
  return static_cast<size_t>(std::search(stub.begin(), stub.end(), std::begin(name), std::end(name)) - stub.begin());
}

// The resource section's file offset moved to just below 4 GiB, where an
// offset and a length added in 32 bits come back round into the file.
void ResourcesNearFourGiB(Bytes& b) {
  PeHeaders pe;
  std::string error;
  ASSERT_TRUE(ReadPeHeaders(b, pe, error)) << error;
  for (size_t i = 0; i < pe.sections.size(); ++i) {
    const PeSection& s = pe.sections[i];
    if (pe.resourceRva < s.virtualAddress || pe.resourceRva - s.virtualAddress >= s.rawSize) continue;
    const uint32_t pointer = 0xFFFFFFF0u - (pe.resourceRva - s.virtualAddress);
    for (int k = 0; k < 4; ++k) b[pe.sectionTable + 40 * i + 20 + k] = static_cast<uint8_t>(pointer >> (8 * k));
  }
}

TEST(PeResource, RefusesBrokenImagesWithTheirReason) {
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    const char* message;
  };
  // clang-format off
  const Case cases[] = {
      {"text file", [](Bytes& b) { b.assign({'h', 'e', 'l', 'l', 'o'}); }, "not a PE file: no MZ header"},
      {"empty", [](Bytes& b) { b.clear(); }, "not a PE file: no MZ header"},
      {"bad signature", [](Bytes& b) { b[0x40] = 'X'; }, "not a PE file: no PE signature"},
      {"e_lfanew past end", [](Bytes& b) { b[0x3F] = 0x7F; }, "not a PE file: no PE signature"},
      {"unknown optional magic", [](Bytes& b) { b[0x58] = 0x07; }, "not a PE file: unknown optional header"},
      {"cut in section table", [](Bytes& b) { b.resize(0x140); }, "not a PE file: headers cut short"},
      {"no resource directory", [](Bytes& b) { std::fill_n(&b[0x58 + 112], 8, 0); },
       "the PE file has no readable resource section"},
      {"other type", [](Bytes& b) { b[0x200 + 16] = 3; }, "the PE file has no resource FORM1_IMAGESHOW1_BRUSH_BMP"},
      {"other name", [](Bytes& b) { b[PictureNameAt(b)] = 'X'; }, "the PE file has no resource FORM1_IMAGESHOW1_BRUSH_BMP"},
      {"data past section", [](Bytes& b) { b[0x200 + 0x57] = 0x10; }, "lies outside the file"},
      {"section near 4 GiB", ResourcesNearFourGiB, "the PE file has no readable resource section"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Bytes stub = BuildStub();
    c.damage(stub);
    FileSpan span;
    std::string error;
    EXPECT_FALSE(FindNamedResource(stub, kResourceTypeBitmap, kPictureResourceName, span, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(DateLine, ParsesValidDatesAndRefusesOthers) {
  struct Case {
    const char* text;
    bool ok;
    const char* field;  // FormatDateField of the result
  };
  // Hours and seconds are written with two digits and minutes without padding, then spaces fill
  // the field to 21 characters: 1:2:3 becomes 01:2:03. Leap years follow the century rule, so 29
  // February passes in 2000 and fails in 1900.
  const Case cases[] = {
      {"02/24/2018 21:25:15", true, "02/24/2018 21:25:15  "},
      {"02/24/2018 21:09:24", true, "02/24/2018 21:9:24   "},  // minutes lose their leading zero
      {"12/31/1999 0:0:0", true, "12/31/1999 00:0:00   "},
      {"02/29/2024 23:59:59", true, "02/29/2024 23:59:59  "},
      {"02/29/2023 1:2:3", false, ""},
      {"02/29/1900 1:2:3", false, ""},
      {"02/29/2000 1:2:3", true, "02/29/2000 01:2:03   "},
      {"13/01/2020 1:2:3", false, ""},
      {"00/10/2020 1:2:3", false, ""},
      {"04/31/2020 1:2:3", false, ""},
      {"01/01/2020 24:0:0", false, ""},
      {"01/01/2020 1:60:0", false, ""},
      {"1/01/2020 1:2:3", false, ""},
      {"01/01/20 1:2:3", false, ""},
      {"01/01/2020 1:2", false, ""},
      {"01/01/2020 1:2:3 ", false, ""},
      {"01/01/2020 123:2:3", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    StampDate d;
    std::string error;
    EXPECT_EQ(ParseStampDate(c.text, d, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(FormatDateField(d), c.field) << c.text;
    } else {
      // The message must quote the refused text.
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
    }
  }
}

TEST(DateLine, NowIsAlwaysAValidStamp) {
  std::string field = FormatDateField(CurrentStampDate());
  ASSERT_EQ(field.size(), kDateFieldSize);
  // Takes off the spaces that fill the field, because ParseStampDate refuses a trailing space.
  // What remains may have a one-digit minute, which must parse.
  std::string text = field.substr(0, field.find_last_not_of(' ') + 1);
  StampDate d;
  std::string error;
  EXPECT_TRUE(ParseStampDate(text, d, error)) << text << ": " << error;
}

TEST(DateLine, StampsTheOneLineInPlace) {
  Bytes stub = BuildStub();
  Bytes before = stub;
  std::string error;
  // The fields are month, day, year, hour, minute and second, in that order.
  ASSERT_TRUE(StampDateLine(stub, StampDate{2, 24, 2018, 21, 9, 24}, error)) << error;
  EXPECT_EQ(ReadDateLine(stub), " Date of creation: 02/24/2018 21:9:24");
  size_t offset;
  ASSERT_TRUE(FindDateLine(stub, offset, error));
  ASSERT_EQ(stub.size(), before.size());
  for (size_t i = 0; i < stub.size(); ++i) {
    // Only the 21 bytes after the prefix may change, which are bytes 19 to 39 of the line.
    if (i < offset + kDatePrefix.size() || i >= offset + kDatePrefix.size() + kDateFieldSize) {
      ASSERT_EQ(stub[i], before[i]) << "byte " << i << " outside the date field changed";
    }
  }
  // The prefix and field make 40 characters, so the line break must still stand right behind them.
  EXPECT_EQ(stub[offset + 40], '\r');
  EXPECT_EQ(stub[offset + 41], '\n');
}

TEST(DateLine, RefusesStubsWithoutExactlyOneWellFormedLine) {
  struct Case {
    int lines;
    bool breakEnd;
    const char* message;
  };
  const Case cases[] = {
      {0, false, "holds no creation-date line"},
      {2, false, "holds 2 creation-date lines"},
      {1, true, "not 40 characters followed by a line break"},
  };
  for (const Case& c : cases) {
    StubShape shape;
    shape.dateLines = c.lines;
    Bytes stub = BuildStub(shape);
    size_t offset;
    std::string error;
    if (c.breakEnd) {
      // The line is looked up while it is still well formed; once its end is broken, FindDateLine
      // would no longer give an offset to change.
      ASSERT_TRUE(FindDateLine(stub, offset, error));
      stub[offset + 40] = ' ';
    }
    EXPECT_FALSE(StampDateLine(stub, StampDate{}, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace stubsmith
