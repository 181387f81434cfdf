#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#ifndef _WIN32
#include <sys/stat.h>

#include <cerrno>
#endif

#include "runtime/io.h"
#include "tests/fixtures/ips/test_files.h"

namespace {

TEST(IoErrorText, TextsByCode) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {2, "File not found"},  {3, "Invalid filename"}, {4, "Too many open files"}, {5, "File access denied"},
      {100, "End of file"},   {101, "Disk full"},      {32, "I/O error 32"},       {0, "I/O error 0"},
      {103, "I/O error 103"}, {-7, "I/O error -7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtl::IoErrorText(c.code), c.text) << "code " << c.code;
    EXPECT_STREQ(rtl::IoError(c.code).what(), c.text) << "code " << c.code;
    EXPECT_EQ(rtl::IoError(c.code).Code(), c.code);
  }
}

#ifndef _WIN32
// A cause without a Windows code (here a write that cannot be positioned, as
// a device error has none either) reads as the system's text, not as a number
// that looks like a Windows code.
TEST(IoErrorText, ACauseWithoutAWindowsCodeReadsAsTheSystemsText) {
  ipsfix::TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  rtl::File file;
  file.Open(fifo);  // read and write: no wait for the other end
  std::string text;
  try {
    file.Write("x", 1);
    file.Close();
  } catch (const rtl::IoError& e) {
    text = e.what();
  }
  EXPECT_EQ(text, std::strerror(ESPIPE));
}
#endif

TEST(DecimalText, WholeRange) {
  EXPECT_EQ(rtl::DecimalText(0), "0");
  EXPECT_EQ(rtl::DecimalText(16777216), "16777216");
  EXPECT_EQ(rtl::DecimalText(-1), "-1");
  EXPECT_EQ(rtl::DecimalText(INT64_MAX), "9223372036854775807");
  // Its magnitude is one more than INT64_MAX, so simply negating it would overflow.
  EXPECT_EQ(rtl::DecimalText(INT64_MIN), "-9223372036854775808");
}

// The report shows where an error was raised: a place in this program's code,
// the same for every error raised there.
__attribute__((noinline)) const void* RaisedAt(int code) {
  try {
    throw rtl::IoError(code);
  } catch (const rtl::IoError& e) {
    return e.Address();
  }
}

TEST(IoError, KnowsWhereItWasRaised) {
  // RaisedAt is kept out of line, so both calls run the same throw and must give one address,
  // whatever the code.
  const void* first = RaisedAt(2);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(RaisedAt(5), first);
  EXPECT_NE(rtl::IoError(2).Address(), first);
}

TEST(TopLevelReport, NamesKindModuleAddressAndText) {
  const void* address = reinterpret_cast<const void*>(uintptr_t{0x0040A1B2});
  // The address is padded to pointer width, 8 or 16 upper-case hex digits.
  std::string digits = sizeof(void*) == 4 ? "0040A1B2" : "000000000040A1B2";
  EXPECT_EQ(rtl::TopLevelReport(rtl::kIoErrorKind, "C:\\Tools\\fix.exe", address, "File not found"),
            "Exception EInOutError in module C:\\Tools\\fix.exe at " + digits + ".\nFile not found.");
}

TEST(TopLevelReport, NoSecondFullStop) {
  std::string report = rtl::TopLevelReport("EFoo", "m", nullptr, "Already ends.");
  // Compared from the line break on, so the null address printed before it does not matter.
  EXPECT_EQ(report.substr(report.find('\n')), "\nAlready ends.");
}

}  // namespace
