#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#ifdef _WIN32
#include <windows.h>
// sddl.h needs windows.h before it
#include <sddl.h>
#else
#include <sys/stat.h>
#endif

#include "runtime/fs.h"
#include "runtime/io.h"
#include "tests/fixtures/ips/file_guards.h"
#include "tests/fixtures/ips/test_files.h"

namespace {

using ipsfix::ReadFileBytes;
using ipsfix::TempDir;
using ipsfix::WriteFileBytes;

// The slash, the backslash and the drive colon all count as separators on every platform, so
// "a/b\\c" gives "c" and "C:fix.exe" gives "fix.exe". A path that ends in a separator has an empty
// name.
TEST(FileNamePart, AfterLastSeparator) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\Tools\\fix.exe", "fix.exe"},
      {"C:fix.exe", "fix.exe"},
      {"/usr/bin/fix", "fix"},
      {"a/b\\c", "c"},
      {"fix.exe", "fix.exe"},
      {"dir\\", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rtl::FileNamePart(c.path), c.name) << c.path;
}

TEST(Fs, CopyReplacesAndDeleteRemoves) {
  TempDir dir;
  const std::string a = dir.File("a"), b = dir.File("b");
  WriteFileBytes(a, {1, 2, 3});
  // Longer than the source on purpose: a copy that overwrote without truncating would leave 1 2 3
  // 9 9.
  WriteFileBytes(b, {9, 9, 9, 9, 9});
  ASSERT_TRUE(rtl::CopyFileReplacing(a, b));
  EXPECT_EQ(ReadFileBytes(b), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(rtl::DeleteFileAt(b));
  EXPECT_FALSE(rtl::FileExists(b));
  EXPECT_FALSE(rtl::DeleteFileAt(b));
  // The target is gone by now, so this also shows that a missing source does not leave an empty
  // target behind.
  EXPECT_FALSE(rtl::CopyFileReplacing(dir.File("missing"), b));
  EXPECT_FALSE(rtl::FileExists(b));
}

TEST(Fs, CopyOntoItselfKeepsTheFile) {
  TempDir dir;
  const std::string a = dir.File("a");
  WriteFileBytes(a, {1, 2, 3});
  // Emptying the target before reading would destroy the source here, so the call has to refuse
  // and leave the bytes alone.
  EXPECT_FALSE(rtl::CopyFileReplacing(a, a));
  EXPECT_EQ(ReadFileBytes(a), (std::vector<uint8_t>{1, 2, 3}));
}

// A copy under a new name only: whatever has the name already, file or
// folder, is left alone and named as taken; a failed copy leaves nothing.
TEST(Fs, CopyToNewFileNeverReplaces) {
  TempDir dir;
  const std::string from = dir.File("from");
  WriteFileBytes(from, std::vector<uint8_t>(3 << 20, 7));  // more than one chunk
  WriteFileBytes(dir.File("taken"), {9});
  std::filesystem::create_directory(dir.File("folder"));
  const struct {
    const char* name;
    std::string source;
    int code;
  } cases[] = {
      {"new", from, 0},
      {"taken", from, rtl::kNameTaken},
      {"folder", from, rtl::kNameTaken},
      {"from-missing", dir.File("missing"), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rtl::CopyToNewFile(c.source, dir.File(c.name)), c.code);
  }
  EXPECT_EQ(ReadFileBytes(dir.File("new")), ReadFileBytes(from));
  EXPECT_EQ(ReadFileBytes(dir.File("taken")), (std::vector<uint8_t>{9}));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("from-missing")));

  const std::string small = dir.File("small");
  std::filesystem::create_directory(small);
  ipsfix::SmallDisk disk(small, 160 * 1024);
  // The skip ends the test, so this part comes last, after the checks that need no mount.
  if (!disk.Ok()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  const std::string onDisk = (std::filesystem::path(small) / "copy").string();
  // The source is 3 MiB and the disk 160 KiB, so the copy fails partway with 101, the disk full
  // code.
  EXPECT_EQ(rtl::CopyToNewFile(from, onDisk), 101);
  EXPECT_FALSE(std::filesystem::exists(onDisk)) << "no half copy";
}

// By identity: another spelling of the path and a hard link are the same
// file; a copy with the same bytes, or a missing file, is not.
TEST(Fs, SameFileComparesIdentityNotNames) {
  TempDir dir;
  const std::string a = dir.File("a");
  WriteFileBytes(a, {1});
  WriteFileBytes(dir.File("copy"), {1});
  std::filesystem::create_directory(dir.File("sub"));
  // With an error code the call does not throw, so where hard links cannot be made only the link
  // check is dropped.
  std::error_code linked;
  std::filesystem::create_hard_link(a, dir.File("link"), linked);
  EXPECT_TRUE(rtl::SameFile(a, a));
  EXPECT_TRUE(rtl::SameFile(a, dir.File("sub") + "/../a"));
  if (!linked) {
    EXPECT_TRUE(rtl::SameFile(a, dir.File("link")));
  }
  EXPECT_FALSE(rtl::SameFile(a, dir.File("copy")));
  EXPECT_FALSE(rtl::SameFile(a, dir.File("missing")));
  // Equal names are not enough: without a file there is no identity to compare.
  EXPECT_FALSE(rtl::SameFile(dir.File("missing"), dir.File("missing")));
}

// Two files that a file system gives the same identity (under Wine, the
// first file of each of two tmpfs mounts: volume serial 0, the same inode)
// are told apart by their size and times.
TEST(Fs, SameFileNeedsMoreThanASharedIdentity) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("m1"));
  std::filesystem::create_directory(dir.File("m2"));
  ipsfix::SmallDisk one(dir.File("m1"), 64 * 1024), two(dir.File("m2"), 64 * 1024);
  if (!one.Ok() || !two.Ok()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  const std::string a = (std::filesystem::path(dir.File("m1")) / "a").string();
  const std::string b = (std::filesystem::path(dir.File("m2")) / "b").string();
  WriteFileBytes(a, {1, 2, 3});
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the file system's clock step
  WriteFileBytes(b, {1, 2, 3});
  EXPECT_FALSE(rtl::SameFile(a, b));
  EXPECT_TRUE(rtl::SameFile(b, b));
}

// A held file renamed stays held under its new name, and a taken name
// leaves both files as they were, the held one still held under its own.
TEST(Fs, RenameHeldKeepsTheFileHeld) {
  TempDir dir;
  const std::string from = dir.File("j.partial"), to = dir.File("j"), taken = dir.File("other");
  ASSERT_TRUE(WriteFileBytes(taken, {7}));
  rtl::PlainFile held;
  ASSERT_EQ(held.CreateHeld(from), 0);
  const uint8_t bytes[] = {1, 2, 3};
  ASSERT_EQ(held.WriteAt(0, bytes, sizeof bytes), 0);

  EXPECT_EQ(held.RenameHeld(from, taken), rtl::kNameTaken);
  EXPECT_TRUE(held.IsOpen());
  EXPECT_EQ(ReadFileBytes(taken), (std::vector<uint8_t>{7}));
  rtl::PlainFile other;
  EXPECT_EQ(other.OpenHeld(from), rtl::kInUse);

  EXPECT_EQ(held.RenameHeld(from, to), 0);
  EXPECT_TRUE(held.IsOpen());
  EXPECT_FALSE(rtl::FileExists(from));
  EXPECT_EQ(other.OpenHeld(to), rtl::kInUse);
  EXPECT_EQ(held.WriteAt(3, bytes, 1), 0);  // still the handle of the file under its new name
  held.Close();
  EXPECT_EQ(ReadFileBytes(to), (std::vector<uint8_t>{1, 2, 3, 1}));
}

#ifdef _WIN32
// A file's access list in the string form, empty when it cannot be read.
std::wstring AccessListOf(const std::string& file) {
  char security[4096];
  DWORD size = 0;
  wchar_t* list = nullptr;
  if (!GetFileSecurityA(file.c_str(), DACL_SECURITY_INFORMATION, security, sizeof security, &size) ||
      !ConvertSecurityDescriptorToStringSecurityDescriptorW(security, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &list,
                                                            nullptr))
    return L"";
  std::wstring text(list);
  LocalFree(list);
  return text;
}
#endif

// The new file takes the old one's name in one rename, with its attributes
// (Windows) or mode (posix); a missing old file leaves the new one alone.
TEST(Fs, ReplaceWithPutsTheNewFileInTheOldOnesPlace) {
  TempDir dir;
  const std::string to = dir.File("t.bin"), from = dir.File("t.bin.partial");
  ASSERT_TRUE(WriteFileBytes(to, {1, 2, 3}));
  ASSERT_TRUE(WriteFileBytes(from, {4, 5}));
#ifdef _WIN32
  ASSERT_TRUE(SetFileAttributesA(to.c_str(), FILE_ATTRIBUTE_HIDDEN));
  // An access list of its own, unlike the folder's, which the new file has.
  const wchar_t* const kList = L"D:P(A;;FA;;;WD)(A;;FR;;;BU)";
  PSECURITY_DESCRIPTOR own = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(kList, SDDL_REVISION_1, &own, nullptr));
  ASSERT_TRUE(SetFileSecurityA(to.c_str(), DACL_SECURITY_INFORMATION, own));
  LocalFree(own);
  // Wine keeps a file's list only where the file system takes extended
  // attributes: elsewhere there is nothing to carry over.
  const bool listKept = AccessListOf(to) == kList;
#else
  ASSERT_EQ(::chmod(to.c_str(), 0640), 0);
#endif
  EXPECT_EQ(rtl::ReplaceWith(to, from), 0);
  EXPECT_EQ(ReadFileBytes(to), (std::vector<uint8_t>{4, 5}));
  EXPECT_FALSE(rtl::FileExists(from));
#ifdef _WIN32
  EXPECT_TRUE(GetFileAttributesA(to.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  if (listKept) EXPECT_EQ(AccessListOf(to), kList);
#else
  struct stat st;
  ASSERT_EQ(::stat(to.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
  ASSERT_TRUE(WriteFileBytes(from, {6}));
  EXPECT_NE(rtl::ReplaceWith(dir.File("none.bin"), from), 0);
  EXPECT_EQ(ReadFileBytes(from), (std::vector<uint8_t>{6}));
  EXPECT_FALSE(rtl::FileExists(dir.File("none.bin")));
}

TEST(Fs, ExistsAndSizeAreForFilesOnly) {
  TempDir dir;
  const std::string a = dir.File("a");
  WriteFileBytes(a, std::vector<uint8_t>(1234, 7));
  EXPECT_TRUE(rtl::FileExists(a));
  EXPECT_EQ(rtl::FileSizeOf(a), 1234);
  EXPECT_FALSE(rtl::FileExists(dir.Path()));
  // -1 keeps "no file" apart from an empty file, whose size is 0.
  EXPECT_EQ(rtl::FileSizeOf(dir.Path()), -1);
  EXPECT_FALSE(rtl::FileExists(dir.File("none")));
  EXPECT_EQ(rtl::FileSizeOf(dir.File("none")), -1);
}

TEST(Fs, ReadWholeFile) {
  TempDir dir;
  // The zero byte would cut a C string short, and text mode could change the line ending.
  std::vector<uint8_t> bytes = {'a', 0, 'b', '\r', '\n', 255};
  WriteFileBytes(dir.File("t.txt"), bytes);
  EXPECT_EQ(rtl::ReadWholeFile(dir.File("t.txt")), std::string(bytes.begin(), bytes.end()));
  WriteFileBytes(dir.File("empty"), {});
  EXPECT_EQ(rtl::ReadWholeFile(dir.File("empty")), "");
  try {
    rtl::ReadWholeFile(dir.File("none"));
    FAIL() << "no error for a missing file";
  } catch (const rtl::IoError& e) {
    EXPECT_EQ(e.Code(), 2);
  }
}

TEST(Fs, CurrentDirectoryRoundTrip) {
  TempDir dir;
  const std::string before = rtl::GetCurrentDir(261);
  ASSERT_FALSE(before.empty());
  // Asserted, because the relative write below would otherwise land in the starting directory.
  ASSERT_TRUE(rtl::SetCurrentDir(dir.Path()));
  WriteFileBytes("here", {1});
  EXPECT_TRUE(rtl::FileExists(dir.File("here")));
  EXPECT_TRUE(rtl::GetCurrentDir(2).empty());  // does not fit
  EXPECT_FALSE(rtl::SetCurrentDir(dir.File("none")));
  // Later tests in this process would otherwise start in the temporary folder.
  ASSERT_TRUE(rtl::SetCurrentDir(before));
  EXPECT_EQ(rtl::GetCurrentDir(261), before);
}

TEST(Fs, ProgramPathNamesThisTest) {
  const std::string path = rtl::ProgramPath();
  EXPECT_TRUE(rtl::FileExists(path)) << path;
  // A substring match allows for an extension, but renaming the test binary breaks it.
  EXPECT_NE(rtl::FileNamePart(path).find("runtime_tests"), std::string::npos) << path;
}

}  // namespace
