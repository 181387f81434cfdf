// The command line run in-process on files in a private folder: what each
// command printed and returned.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/fixtures/ips/ips_writer.h"
#include "tests/unit/stubsmith/fixtures.h"
#include "tools/common/files.h"
#include "tools/stubsmith/cli/cli.h"

namespace stubsmith::testing {

// One run of the command line in a table of cases: what the case is, the
// words, the exit code, and a text that its messages hold.
struct CommandCase {
  const char* what;
  std::string command;
  std::vector<std::string> words;
  int code;
  std::string message;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("stubsmith_cli_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Write("patcher.exe", BuildStub());
    Write("patch.ips", ipsfix::IpsWriter().Plain(1, {0x42}).Patch());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const Bytes& b) const {
    std::ofstream(P(name), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  }
  Bytes Read(const std::string& name) const {
    Bytes b;
    std::string error;
    EXPECT_TRUE(ReadWholeFile(P(name), b, error)) << error;
    return b;
  }

  // Runs "stubsmith COMMAND words..." through the tool's own dispatch;
  // returns the exit code and keeps stdout and stderr.
  int Run(const std::string& command, std::vector<std::string> words) {
    words.insert(words.begin(), command);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    int code = Main(words, "stubsmith");
    out_ = ::testing::internal::GetCapturedStdout();
    err_ = ::testing::internal::GetCapturedStderr();
    return code;
  }

  fs::path dir_;
  std::string out_, err_;
};

}  // namespace stubsmith::testing
