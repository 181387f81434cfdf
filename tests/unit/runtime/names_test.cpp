// File names outside any code page and past the classic length limit, through
// the runtime's file calls; on win32 (under Wine) through the wide-character
// conversions, natively as the bytes they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "runtime/fs.h"
#include "runtime/names.h"
#include "tests/fixtures/ips/test_files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fsys = std::filesystem;

// The test's own way to the same file: the standard library's wide path,
// with the \\?\ form on Windows so that a long one is reachable too.
fsys::path Native(const std::string& utf8) {
  fsys::path path(std::u8string(utf8.begin(), utf8.end()));
#ifdef _WIN32
  path = fsys::path(L"\\\\?\\" + fsys::absolute(path).wstring());
#endif
  return path;
}

TEST(Names, FilesOutsideTheCodePageAndPastTheLimitAreTheFilesNamed) {
  ipsfix::TempDir dir;
  const std::string sep(1, fsys::path::preferred_separator);
  std::string deep = dir.Path();
  std::vector<std::string> folders;  // removed one by one at the end, deepest first
  for (int i = 0; i < 8; ++i)
    folders.push_back(deep += sep + "folder-" + std::to_string(i) + "-" + std::string(30, 'x'));
  folders.push_back(dir.Path() + sep + "\u30b2\u30fc\u30e0");
  const std::string cases[] = {
      dir.Path() + sep + "\u03a9.bin",                                           // Ω, which best fit makes O
      dir.Path() + sep + "\u30b2\u30fc\u30e0" + sep + "\u30d1\u30c3\u30c1.bin",  // a folder and a name in Japanese
      dir.Path() + sep + "\U0001f3ae.bin",                                       // beyond 16 bits
      deep + sep + "target.bin",                                                 // past 260 characters
  };
  ASSERT_GT(cases[3].size(), 300u);
  std::ofstream(Native(dir.Path() + sep + "O.bin"), std::ios::binary) << "other";
  for (const std::string& name : cases) {
    SCOPED_TRACE(name);
    fsys::create_directories(Native(name).parent_path());
    std::ofstream(Native(name), std::ios::binary) << "content";
    EXPECT_TRUE(rtl::FileExists(name));
    EXPECT_EQ(rtl::FileSizeOf(name), 7);
    EXPECT_EQ(rtl::ReadWholeFile(name), "content");
    ASSERT_TRUE(rtl::CopyFileReplacing(name, name + "_backup"));
    EXPECT_TRUE(fsys::exists(Native(name + "_backup")));
    EXPECT_TRUE(rtl::DeleteFileAt(name + "_backup"));
    EXPECT_TRUE(rtl::DeleteFileAt(name));
    EXPECT_FALSE(fsys::exists(Native(name)));
  }
  // Nothing went to a look-alike.
  EXPECT_EQ(rtl::ReadWholeFile(dir.Path() + sep + "O.bin"), "other");
  EXPECT_FALSE(fsys::exists(Native(dir.Path() + sep + "O.bin_backup")));
  EXPECT_TRUE(rtl::DeleteFileAt(dir.Path() + sep + "O.bin"));
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) EXPECT_TRUE(fsys::remove(Native(*folder)));
}

#ifdef _WIN32
TEST(Names, OnlyFullPathsPastTheLimitTakeTheLiteralForm) {
  const std::string x(300, 'x');
  const struct {
    std::string path;
    std::wstring want;
  } cases[] = {
      {"C:\\short\\name.bin", L"C:\\short\\name.bin"},
      {"C:\\" + x, L"\\\\?\\C:\\" + std::wstring(300, L'x')},
      {"\\\\server\\share\\" + x, L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'x')},
      {"C:\\a\\..\\" + x, L"C:\\a\\..\\" + std::wstring(300, L'x')},  // .. means something only without it
      {"C:\\a\\.\\" + x, L"C:\\a\\.\\" + std::wstring(300, L'x')},
      {"C:/a/" + x, L"C:/a/" + std::wstring(300, L'x')},
      {"folder\\" + x, L"folder\\" + std::wstring(300, L'x')},  // relative
      {"\\\\?\\C:\\" + x, L"\\\\?\\C:\\" + std::wstring(300, L'x')},
      {"C:\\\u03a9.bin", L"C:\\\u03a9.bin"},
  };
  for (const auto& c : cases) EXPECT_TRUE(rtl::WidePath(c.path) == c.want) << c.path;
}

TEST(Names, ShownInTheCodePageWithQuestionMarksForTheRest) {
  if (GetACP() != 1252) GTEST_SKIP() << "the code page is " << GetACP() << ", not 1252";
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"plain.bin", "plain.bin"},    {"caf\u00e9.bin", "caf\xe9.bin"},  // in the code page
      {"\u03a9.bin", "?.bin"},                                          // not O: that is another file's name
      {"\u30d1\u30c3\u30c1", "???"}, {"\U0001f3ae.bin", "?.bin"},       // one mark for the whole character
  };
  for (const auto& c : cases) EXPECT_EQ(rtl::DisplayName(c.name), c.shown) << c.name;
}
#endif

}  // namespace
