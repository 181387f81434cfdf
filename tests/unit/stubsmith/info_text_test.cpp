// The info text as the window will show it: Windows-1252, and warnings about
// what would not show well.
#include <gtest/gtest.h>

#include "tools/stubsmith/formats/info_text.h"

namespace stubsmith {
namespace {

TEST(PrepareInfoText, ConvertsUtf8AndNamesWhatWillNotShow) {
  struct Case {
    const char* what;
    Bytes in, out;
    std::vector<std::string> warnings;  // substrings, one per warning
  };
  // clang-format off
  const Case cases[] = {
      {"plain ASCII", {'h', 'i', '\r', '\n', '\t'}, {'h', 'i', '\r', '\n', '\t'}, {}},
      {"UTF-8 with a mark", {0xEF, 0xBB, 0xBF, 0xC3, 0xA9, 0xE2, 0x80, 0x94}, {0xE9, 0x97}, {}},
      {"the mark alone", {0xEF, 0xBB, 0xBF}, {}, {}},
      {"UTF-8 without a mark", {'a', 0xC2, 0xA0, 0xE2, 0x82, 0xAC}, {'a', 0xA0, 0x80}, {}},
      {"already Windows-1252", {'c', 'a', 'f', 0xE9}, {'c', 'a', 'f', 0xE9}, {}},
      {"no code", {0xE4, 0xB8, 0xAD, 0xF0, 0x9F, 0x99, 0x82, 0xE4, 0xB8, 0xAD}, {'?', '?', '?'},
       {"2 characters have no code in Windows-1252 and show as \"?\": U+4E2D, U+1F642"}},
      {"overlong form: not UTF-8", {0xC0, 0xAF}, {0xC0, 0xAF}, {}},
      {"control bytes", {'a', 0x01, 'b', 0, 'c'}, {'a', 0x01, 'b', 0, 'c'},
       {"2 control bytes; the window shows it only up to the zero byte at 0x3"}},
      {"large", Bytes(kInfoTextLimit + 1, 'x'), Bytes(kInfoTextLimit + 1, 'x'), {"more than 64 KiB"}},
      {"UTF-16 LE", {0xFF, 0xFE, 'c', 0, 0xE9, 0, 0xAC, 0x20, 0x2D, 0x4E}, {'c', 0xE9, 0x80, '?'},
       {"1 character has no code in Windows-1252 and shows as \"?\": U+4E2D"}},
      {"UTF-16 BE", {0xFE, 0xFF, 0, 'c', 0, 0xE9}, {'c', 0xE9}, {}},
      {"UTF-16 pair and lone halves", {0xFF, 0xFE, 0x3D, 0xD8, 0x42, 0xDE, 0x00, 0xDC, 'a', 0, 0x3D, 0xD8},
       {'?', '?', 'a', '?'}, {"2 characters have no code in Windows-1252 and show as \"?\": U+FFFD, U+1F642"}},
      {"UTF-16 of an odd length", {0xFF, 0xFE, 'a', 0, 'b'}, {'a'}, {"ends in half a character"}},
      {"UTF-16 with LF", {0xFF, 0xFE, 'a', 0, '\n', 0, 'b', 0}, {'a', '\r', '\n', 'b'}, {}},
      {"LF, CR and CR LF", {'a', '\n', 'b', '\r', 'c', '\r', '\n', '\n', '\n', 'd', '\r'},
       {'a', '\r', '\n', 'b', '\r', '\n', 'c', '\r', '\n', '\r', '\n', '\r', '\n', 'd', '\r', '\n'}, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    EXPECT_EQ(PrepareInfoText(c.in, warnings), c.out) << c.what;
    ASSERT_EQ(warnings.size(), c.warnings.size()) << c.what << (warnings.empty() ? "" : ": " + warnings[0]);
    for (size_t i = 0; i < warnings.size(); ++i)
      EXPECT_NE(warnings[i].find(c.warnings[i]), std::string::npos) << c.what << ": " << warnings[i];
  }
}

TEST(PrepareInfoText, NotesWhatItConverted) {
  std::vector<std::string> warnings, notes;
  PrepareInfoText(Bytes{0xFF, 0xFE, 'a', 0, '\n', 0, '\n', 0}, warnings, &notes);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], "converted from UTF-16 to Windows-1252");
  EXPECT_EQ(notes[1], "2 line ends converted to CR LF, which the window needs");
  notes.clear();
  PrepareInfoText(Bytes{'a', '\r', '\n'}, warnings, &notes);
  EXPECT_TRUE(notes.empty()) << notes[0];
}

TEST(LooksBinary, TellsAFileThatIsNoTextFromOneWithAStrayByte) {
  struct Case {
    const char* what;
    Bytes text;
    const char* why;  // empty: a text
  };
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  Bytes utf16 = {'h', 0, 'i', 0, '\r', 0, '\n', 0};
  Bytes controls(100, 'a');
  for (size_t i = 0; i < 100; i += 10) controls[i] = 0x1B;
  Bytes fewControls(100, 'a');
  fewControls[50] = 0x0C, fewControls[60] = 0x01;
  const Case cases[] = {
      {"plain text", {'h', 'i', '\r', '\n', '\t', 'x'}, ""},
      {"UTF-16 with its mark", {0xFF, 0xFE, 'h', 0, 'i', 0}, ""},
      {"a few control bytes", fewControls, ""},
      {"empty", {}, ""},
      {"PNG", png, "this is not a text file: it holds 3 zero bytes (the first at 0x8); --info takes a text"},
      {"UTF-16 without a mark", utf16, "if it is UTF-16 text, save it with a byte-order mark or as UTF-8"},
      {"control bytes by the dozen", controls, "it holds 10 control bytes"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(LooksBinary(c.text, why), *c.why != 0) << c.what;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
  }
}

}  // namespace
}  // namespace stubsmith
