// The pass tests' fixture: a shipped program and a target in a private
// folder, the session over the fixture's own state, and a scripted host.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "patch/passes.h"
#include "runtime/fs.h"
#include "tests/fixtures/ips/ips_writer.h"
#include "tests/fixtures/ips/test_files.h"
#include "tests/unit/patch/scripted_host.h"

namespace patchtest {

class Passes : public ::testing::Test {
 protected:
  void SetUp() override { cwd_ = rtl::GetCurrentDir(4096); }
  void TearDown() override { rtl::SetCurrentDir(cwd_); }  // before the folder goes

  void Ship(const ipsfix::Bytes& patch) { ipsfix::WriteFileBytes(program, ipsfix::ProgramWithPatch(patch)); }
  // Preview with target chosen in the dialog.
  void Preview() {
    host.choices.push_back(target);
    patch::RunPreview(session, host);
  }
  std::vector<std::string> Row(int row) {
    std::vector<std::string> cells(4);
    for (int c = 0; c < 4; ++c) grid.GetCell(c, row, cells[c]);
    return cells;
  }
  // The names in the test's folder, sorted: the passes add none of their own.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ipsfix::TempDir dir;
  std::string program = dir.File("fix.exe");
  std::string target = dir.File("t.bin");
  patch::PatchSession session{.StartDir = dir.Path(), .ProgramPath = program};
  // The session's parts by the names the tests use.
  std::string& startDir = session.StartDir;
  int& fileSelected = session.FileSelected;
  std::string& fileName = session.FileName;
  patch::RecordGrid& grid = session.RecordGrid;
  patchtest::ScriptedHost host;

 private:
  std::string cwd_;
};

}  // namespace patchtest
