// The info text as the window will show it: Windows-1252, and warnings about
// what would not show well.
#include <gtest/gtest.h>

#include "tools/stubsmith/info_text.h"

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

}  // namespace
}  // namespace stubsmith
