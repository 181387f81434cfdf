// The info text as the window will show it: Windows-1252, and warnings about
// what would not show well.
#include <gtest/gtest.h>

#include <random>

#ifndef _WIN32
#include <iconv.h>
#endif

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
       {"2 characters have no code in Windows-1252 and show as \"?\": 中 (U+4E2D) on line 1, 🙂 (U+1F642) on line 1"}},
      {"no code, on several lines", {'a', 0xE2, 0x9C, 0x93, '\n', 'b', '\r', '\n', 0xE2, 0x9C, 0x93, 0xE2, 0x9C, 0x93, '\r',
                                     0xE2, 0x9C, 0x93, '\n', 0xE2, 0x9C, 0x93},
       {'a', '?', '\r', '\n', 'b', '\r', '\n', '?', '?', '\r', '\n', '?', '\r', '\n', '?'},
       {"1 character has no code in Windows-1252 and shows as \"?\": ✓ (U+2713) on lines 1, 3, 4 and 1 more"}},
      {"overlong form: not UTF-8", {0xC0, 0xAF}, {0xC0, 0xAF}, {}},
      {"control bytes", {'a', 0x01, 'b', 0, 'c'}, {'a', 0x01, 'b', 0, 'c'},
       {"2 control bytes; the window shows it only up to the zero byte at 0x3"}},
      {"large", Bytes(kInfoTextLimit + 1, 'x'), Bytes(kInfoTextLimit + 1, 'x'), {"more than 64 KiB"}},
      {"UTF-16 LE", {0xFF, 0xFE, 'c', 0, 0xE9, 0, 0xAC, 0x20, 0x2D, 0x4E}, {'c', 0xE9, 0x80, '?'},
       {"1 character has no code in Windows-1252 and shows as \"?\": 中 (U+4E2D) on line 1"}},
      {"UTF-16 BE", {0xFE, 0xFF, 0, 'c', 0, 0xE9}, {'c', 0xE9}, {}},
      {"UTF-16 pair and lone halves", {0xFF, 0xFE, 0x3D, 0xD8, 0x42, 0xDE, 0x00, 0xDC, 'a', 0, 0x3D, 0xD8},
       {'?', '?', 'a', '?'}, {"2 characters have no code in Windows-1252 and show as \"?\": U+FFFD on line 1, 🙂 (U+1F642) on line 1"}},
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

// Random texts of letters, line ends and characters in and out of the code
// page, in UTF-8 with its mark and in UTF-16 of either order, against a
// model: the C library's own Windows-1252 converter, one character at a
// time ("?" where it has none), and lone CR or LF made CR LF.
TEST(PrepareInfoText, AgreesWithTheCLibrarysCodePage) {
#ifdef _WIN32
  // iconv.h is included only outside Windows, so nothing in this branch may use it.
  GTEST_SKIP() << "the C library's converter is used by the native build";
#else
  // Naming the byte order keeps the converter from expecting a mark, and lets the model lay out
  // the bytes itself on a host of either order.
  iconv_t toCodePage = iconv_open("WINDOWS-1252", "UTF-32LE");
  // iconv_open reports failure as -1 cast to iconv_t, not as null, and then there is nothing to
  // close.
  if (toCodePage == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no WINDOWS-1252 converter in the C library";
  auto model = [&](const std::vector<uint32_t>& points) {
    Bytes out;
    for (size_t i = 0; i < points.size(); ++i) {
      const uint32_t c = points[i];
      const bool crlf = c == '\r' && i + 1 < points.size() && points[i + 1] == '\n';
      if (c == '\r' || c == '\n') {
        out.insert(out.end(), {'\r', '\n'});
        // Adds 1 for a CR LF pair and 0 otherwise. CR LF therefore gives one line end, while LF CR
        // gives two.
        i += crlf;
        continue;
      }
      // Lowest byte first, as UTF-32LE wants. The top byte can be zero because no code point goes
      // above 0x10FFFF.
      char in[4] = {static_cast<char>(c), static_cast<char>(c >> 8), static_cast<char>(c >> 16), 0};
      char byte = 0;
      // iconv moves these pointers and lowers both counts, so every character needs fresh ones.
      char *from = in, *to = &byte;
      size_t left = 4, room = 1;
      // A call without input puts the converter back in its initial state, so a character that
      // failed cannot affect the next one.
      iconv(toCodePage, nullptr, nullptr, nullptr, nullptr);
      out.push_back(
          iconv(toCodePage, &from, &left, &to, &room) == static_cast<size_t>(-1) ? '?' : static_cast<uint8_t>(byte));
    }
    return out;
  };
  // The mark always comes first, so the converter under test need not guess the encoding, and an
  // empty list still gives three bytes.
  auto utf8 = [](const std::vector<uint32_t>& points) {
    Bytes out = {0xEF, 0xBB, 0xBF};
    for (uint32_t c : points) {
      if (c < 0x80) {
        out.push_back(c);
      } else if (c < 0x800) {
        // U+00E9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9; shifts bind tighter than the OR.
        out.insert(out.end(), {uint8_t(0xC0 | c >> 6), uint8_t(0x80 | (c & 0x3F))});
      } else if (c < 0x10000) {
        out.insert(out.end(), {uint8_t(0xE0 | c >> 12), uint8_t(0x80 | (c >> 6 & 0x3F)), uint8_t(0x80 | (c & 0x3F))});
      } else {
        // U+1F642 gives F0 9F 99 82: the top three bits are 0, then come 0x1F, 0x19 and 0x02, six
        // bits each.
        out.insert(out.end(), {uint8_t(0xF0 | c >> 18), uint8_t(0x80 | (c >> 12 & 0x3F)),
                               uint8_t(0x80 | (c >> 6 & 0x3F)), uint8_t(0x80 | (c & 0x3F))});
      }
    }
    return out;
  };
  auto utf16 = [](const std::vector<uint32_t>& points, bool big) {
    Bytes out = big ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
    auto unit = [&](uint32_t u) {
      // Big-endian puts the high byte first: U+00E9 becomes 00 E9, and E9 00 in the other order.
      out.push_back(big ? u >> 8 : u & 0xFF);
      out.push_back(big ? u & 0xFF : u >> 8);
    };
    for (uint32_t c : points) {
      if (c < 0x10000) {
        unit(c);
      } else {
        // A surrogate pair splits the 20 bits left after taking off 0x10000. U+1F642 leaves
        // 0xF642, so the halves are 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x242 = 0xDE42.
        unit(0xD800 + ((c - 0x10000) >> 10));
        unit(0xDC00 + ((c - 0x10000) & 0x3FF));
      }
    }
    return out;
  };
  // Ranges that hold the code page's letters beside others it lacks; the
  // narrow ones hold most of its 27 characters from outside Latin-1.
  const std::pair<uint32_t, uint32_t> ranges[] = {
      {0x20, 0x7E},     {'\n', '\n'},     {'\r', '\r'},     {0xA0, 0xFF},     {0x100, 0x2FF},   {0x150, 0x17F},
      {0x2010, 0x203A}, {0x20AC, 0x20AC}, {0x2000, 0x2130}, {0x4E00, 0x4E10}, {0xFF00, 0xFFFD}, {0x1F600, 0x1F64F}};
  std::mt19937 rng(::testing::UnitTest::GetInstance()->random_seed());
  for (int round = 0; round < 300; ++round) {
    std::vector<uint32_t> points(rng() % 40);
    for (uint32_t& c : points) {
      const auto& [low, high] = ranges[rng() % std::size(ranges)];
      // Both ends of a range are included; for a range of one character the remainder is 0. No
      // range touches 0xD800 to 0xDFFF, so every point can be encoded in all three forms.
      c = low + rng() % (high - low + 1);
    }
    const Bytes want = model(points);
    // 0 is UTF-8, 1 is UTF-16 little-endian and 2 is big-endian, 100 rounds each.
    const int form = round % 3;
    const Bytes text = form == 0 ? utf8(points) : utf16(points, form == 2);
    std::vector<std::string> warnings;
    EXPECT_EQ(PrepareInfoText(text, warnings), want) << "round " << round << ", form " << form;
  }
  iconv_close(toCodePage);
#endif
}

TEST(PrepareInfoText, NotesWhatItConverted) {
  std::vector<std::string> warnings, notes;
  PrepareInfoText(Bytes{0xFF, 0xFE, 'a', 0, '\n', 0, '\n', 0}, warnings, &notes);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], "converted from UTF-16 to Windows-1252");
  EXPECT_EQ(notes[1], "2 line ends converted to CR LF, which the window needs");
  notes.clear();
  PrepareInfoText(Bytes{'c', 'a', 'f', 0xC3, 0xA9, '\r', '\n'}, warnings, &notes);
  EXPECT_EQ(notes, std::vector<std::string>{"converted from UTF-8 to Windows-1252"});
  notes.clear();
  PrepareInfoText(Bytes{0xEF, 0xBB, 0xBF, 'a', '\r', '\n'}, warnings, &notes);  // a mark, and nothing to convert
  EXPECT_TRUE(notes.empty()) << notes[0];
  EXPECT_TRUE(warnings.empty()) << warnings[0];
}

// An .nfo drawn in the DOS code page: its frames and blocks are named with
// what the window shows instead; a Windows-1252 text with a few capitals
// side by side is not taken for one.
TEST(PrepareInfoText, WarnsOfADosText) {
  Bytes nfo;
  const auto line = [&](std::initializer_list<uint8_t> bytes) {
    nfo.insert(nfo.end(), bytes);
    nfo.insert(nfo.end(), {'\r', '\n'});
  };
  line({'h', 'i'});
  line({0xC9, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xBB});
  line({0xBA, ' ', 'F', 'i', 'x', ' ', ' ', 0xBA});
  line({0xC8, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xBC, ' ', 0xB1, 0xB1, 0xDB});
  std::vector<std::string> warnings;
  EXPECT_EQ(PrepareInfoText(nfo, warnings), nfo) << "shipped as it is";
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "the text looks like a DOS text (code page 437), as .nfo files are: its 19 box-drawing bytes (lines 2 "
            "to 4) show in the window as the Windows-1252 letters Í ± Û É È instead of ═ ▒ █ ╔ ╚; draw the frames "
            "with - | + and the like, or save the text as UTF-8 and see what it becomes");
  warnings.clear();
  // ÀÉÎ and ÄÖÜ in German and French words: a handful, not a drawing.
  PrepareInfoText(Bytes{0xC0, ' ', 'L', 0xC9, 'T', 0xC9, '.', ' ', 0xC4, 0xD6, 0xDC, ' ', 0xDF, 0xE9}, warnings);
  EXPECT_TRUE(warnings.empty()) << warnings[0];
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
  // Puts ten escape bytes among 100, at 0, 10 and so on up to 90, which must be refused. The two
  // in fewControls must still pass as text.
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
    // The expected answer comes from the row itself: a reason given means the bytes must be found
    // binary.
    EXPECT_EQ(LooksBinary(c.text, why), *c.why != 0) << c.what;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
  }
}

}  // namespace
}  // namespace stubsmith
