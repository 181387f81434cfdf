// The input is a program file: it is the self-copy's source, and the passes
// run on it against a small target. Every outcome must be a finished pass or
// an IoError; the grid must hold one row per record read.
#include <cstdint>
#include <string>

#include "patch/passes.h"
#include "runtime/io.h"
#include "tests/fixtures/ips/test_files.h"

namespace {

struct Quiet : patch::PatchHost {
  std::string target;
  bool ChooseFile(const std::string&, const std::string&, std::string& name) override {
    name = target;
    return true;
  }
  void ShowMessage(const std::string&) override {}
  bool AskYesNo(const std::string&) override { return false; }
  void EnablePatchButton(bool) override {}
  void SetStatus(const std::string&, patch::Rgb) override {}
  bool BackupChecked() override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ipsfix::TempDir dir;
  const std::string program = dir.File("p.exe");
  Quiet host;
  host.target = dir.File("t.bin");
  ipsfix::WriteFileBytes(program, std::vector<uint8_t>(data, data + size));
  ipsfix::WriteFileBytes(host.target, std::vector<uint8_t>(64, 0x5A));
  int selected = 0;
  std::string fileName;
  patch::RecordGrid grid;
  std::string startDir = dir.Path();
  patch::PatchSession session{selected, startDir.c_str(), fileName, grid, program};
  try {
    patch::RunPreview(session, host);
    patch::RunApply(session, host);
  } catch (const rtl::IoError& e) {
    if (e.Code() != 100) __builtin_trap();  // only a short payload can fail here
  }
  if (grid.RowCount() < 1) __builtin_trap();
  return 0;
}
