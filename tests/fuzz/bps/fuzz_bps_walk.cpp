// The program's own BPS decoder (WalkFile, over files) against the tests'
// model, on the same inputs as fuzz_bps: a flags byte, the source's length
// and bytes, then the patch; with flag 1 the CRCs are mended so that fuzzed
// actions are written. The files live in a folder of the process's own.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "patch/bps/bps_format.h"
#include "patch/bps/file_walk.h"
#include "runtime/io.h"
#include "tests/fixtures/bps/bps_model.h"
#include "tests/fixtures/ips/test_files.h"
#include "tests/fuzz/bps/fuzz_case.h"

namespace {

using bpsfuzz::Check;

const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/fuzz_bps_walk.XXXXXX";
    return std::string(mkdtemp(name) ? name : "/tmp");
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bpsfuzz::FuzzCase c;
  if (!bpsfuzz::ReadCase(data, size, c)) return 0;
  const bpsfix::ModelResult& model = c.model;
  // The source is the passes' to judge before the walk; here it must be the
  // patch's. And a payload ends where its actions end: what follows it in a
  // shipped copy (a signature) is not the walk's, so bytes after the CRCs
  // are no fault there.
  if (model.why == "source size" || model.why == "source crc" || model.why == "trailing") return 0;

  const std::string p = Folder() + "/p", s = Folder() + "/s", r = Folder() + "/r";
  Check(ipsfix::WriteFileBytes(p, c.patch) && ipsfix::WriteFileBytes(s, c.source) && ipsfix::WriteFileBytes(r, {}));
  int fault = -1;  // -1: the bytes ended (an end-of-file error)
  {
    rtl::File patch, from, to;
    patch.Open(p, rtl::File::Access::ReadOnly);
    from.Open(s, rtl::File::Access::ReadOnly);
    to.Open(r);
    patch::bps::FileLayout layout;
    try {
      fault = static_cast<int>(patch::bps::WalkFile(patch, 0, layout, &from, 0, (c.flags & 2) ? &to : nullptr));
    } catch (const rtl::IoError& e) {
      Check(e.Code() == 100);
    }
    to.Close();
  }
  const int none = static_cast<int>(patch::bps::Fault::None);
  if (model.ok || model.why == "target crc") {
    if (!(c.flags & 2)) {
      Check(fault == none);
    } else {
      Check(fault == static_cast<int>(model.ok ? patch::bps::Fault::None : patch::bps::Fault::TargetCrc));
      Check(ipsfix::ReadFileBytes(r) == model.target);
    }
  } else {
    // Whatever the model refuses, the program refuses too.
    Check(fault != none);
  }
  return 0;
}
