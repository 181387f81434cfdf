// The program's own BPS decoder (WalkFile, over files) against the tests'
// model, on the same inputs as fuzz_bps: a flags byte, the source's length
// and bytes, then the patch; with flag 1 the CRCs are mended so that fuzzed
// actions are written. The files live in a folder of the process's own.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "patch/bps/bps_format.h"
#include "patch/bps/file_walk.h"
#include "runtime/io.h"
#include "tests/fixtures/bps/bps_model.h"

namespace {

void Check(bool agree) {
  if (!agree) __builtin_trap();
}

const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/fuzz_bps_walk.XXXXXX";
    return std::string(mkdtemp(name) ? name : "/tmp");
  }();
  return folder;
}

void Write(const std::string& path, const bpsfix::Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr);
  if (!bytes.empty()) Check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  std::fclose(f);
}

bpsfix::Bytes Read(const std::string& path) {
  bpsfix::Bytes bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  Check(f != nullptr);
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const size_t sourceSize = data[1] < size - 2 ? data[1] : size - 2;
  const bpsfix::Bytes source(data + 2, data + 2 + sourceSize);
  bpsfix::Bytes patchBytes(data + 2 + sourceSize, data + size);
  {
    // Small targets only: a few bytes can ask for exabytes.
    patch::bps::SpanSource patch(patchBytes);
    if (patch::bps::CheckPatch(patch, nullptr).layout.targetSize > (64u << 10)) return 0;
  }
  if (flags & 1) bpsfix::MendCrcs(patchBytes, source);
  const bpsfix::ModelResult model = bpsfix::ModelApply(patchBytes, source);
  // The source is the passes' to judge before the walk; here it must be the
  // patch's. And a payload ends where its actions end: what follows it in a
  // shipped copy (a signature) is not the walk's, so bytes after the CRCs
  // are no fault there.
  if (model.why == "source size" || model.why == "source crc" || model.why == "trailing") return 0;

  const std::string p = Folder() + "/p", s = Folder() + "/s", r = Folder() + "/r";
  Write(p, patchBytes);
  Write(s, source);
  Write(r, {});
  int fault = -1;  // -1: the bytes ended (an end-of-file error)
  {
    rtl::File patch, from, to;
    patch.Open(p, rtl::File::Access::ReadOnly);
    from.Open(s, rtl::File::Access::ReadOnly);
    to.Open(r);
    patch::bps::FileLayout layout;
    try {
      fault = static_cast<int>(patch::bps::WalkFile(patch, 0, layout, &from, 0, (flags & 2) ? &to : nullptr));
    } catch (const rtl::IoError& e) {
      Check(e.Code() == 100);
    }
    to.Close();
  }
  const int none = static_cast<int>(patch::bps::Fault::None);
  if (model.ok || model.why == "target crc") {
    if (!(flags & 2)) {
      Check(fault == none);
    } else {
      Check(fault == static_cast<int>(model.ok ? patch::bps::Fault::None : patch::bps::Fault::TargetCrc));
      Check(Read(r) == model.target);
    }
  } else {
    // Whatever the model refuses, the program refuses too.
    Check(fault != none);
  }
  return 0;
}
