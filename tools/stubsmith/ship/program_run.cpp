// The program's own passes run natively with a console host in place of the
// window: the pieces apply and verify share.
#include "tools/stubsmith/ship/program_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "patch/ips_format.h"
#include "patch/passes.h"
#include "runtime/fs.h"
#include "runtime/io.h"
#include "tools/stubsmith/ship/shipped.h"
#include "tools/stubsmith/ship/verified.h"

namespace stubsmith {
namespace {

// The decoder's account of a patch the passes stopped on, to go with the
// program's terse "End of file".
std::string WhyItStopped(const ProgramFile& program, const std::string& error) {
  ShippedPatch shipped;
  Bytes contents;
  std::string why;
  if (!ReadWholeFile(program.Path(), contents, why)) return error;
  return ReadShippedPatch(contents, shipped, why) ? error : error + " (" + why + ")";
}

// What the program finds before a patch's header: four zero bytes.
constexpr uint8_t kZeros[4] = {};

// Four zero bytes and the patch, in the program file's private folder.
bool WriteBehindMarker(const std::string& path, const Bytes& patch, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(kZeros, 1, 4, f) == 4 && std::fwrite(patch.data(), 1, patch.size(), f) == patch.size();
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) error = "cannot write " + path + ": " + std::strerror(errno);
  return ok;
}

// Whether a regular file starts with the IPS header, from its first bytes
// only: such a patch is copied as it streams (a 16 MiB one read whole into
// memory first cost as much as the passes over it). Anything else, a pipe
// included, is read whole as before.
bool IsPlainPatchFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  std::FILE* f = std::fopen(path.string().c_str(), "rb");
  if (!f) return false;
  uint8_t head[patch::kHeaderSize];
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return patch::HasHeader(std::span<const uint8_t>(head, got));
}

// WriteBehindMarker for a patch still in its file, a chunk at a time.
bool CopyBehindMarker(const fs::path& source, const std::string& path, std::string& error) {
  constexpr size_t kCopyChunk = 1 << 20;
  std::FILE* in = std::fopen(source.string().c_str(), "rb");
  if (!in) {
    error = "cannot open " + source.string() + ": " + std::strerror(errno);
    return false;
  }
  std::FILE* out = std::fopen(path.c_str(), "wb");
  bool ok = out && std::fwrite(kZeros, 1, 4, out) == 4;
  const std::unique_ptr<uint8_t[]> chunk(new uint8_t[kCopyChunk]);
  for (size_t got; ok && (got = std::fread(chunk.get(), 1, kCopyChunk, in)) > 0;)
    ok = std::fwrite(chunk.get(), 1, got, out) == got;
  if (ok && std::ferror(in)) {
    error = "cannot read " + source.string() + ": " + std::strerror(errno);
    std::fclose(in);
    std::fclose(out);
    return false;
  }
  std::fclose(in);
  if (out && std::fclose(out) != 0) ok = false;
  if (!ok) error = "cannot write " + path + ": " + std::strerror(errno);
  return ok;
}

}  // namespace

std::string RandomSuffix() {
  std::random_device seed;
  return std::to_string(seed() % 1000000);
}

// Why a file cannot be patched, or empty when it can be.
std::string NotPatchable(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return "cannot patch " + path.string() + ": no such file";
  if (!fs::is_regular_file(status)) return "cannot patch " + path.string() + ": it is not a file";
  return "";
}

// A runtime code as the reason a file operation failed. The posix side
// keeps errno above 1000 for every cause that has no Windows code.
std::string CauseOf(int code) {
#ifndef _WIN32
  if (code > 1000) return std::strerror(code - 1000);
#endif
  return rtl::IoErrorText(code);
}

TempFolder::TempFolder() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = base / ("stubsmith-" + RandomSuffix());
    if (fs::create_directory(path_, ec)) return;
  }
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// The passes only read the program file and make nothing beside it, so a
// shipped copy is read where it is; an .ips is written into the private
// folder behind the four zero bytes that make the marker with its header.
bool ProgramFile::Load(const fs::path& patchOrCopy, std::string& error) {
  const std::string behind = (folder_.Path() / patchOrCopy.filename()).string();
  if (IsPlainPatchFile(patchOrCopy)) {
    path_ = behind;
    return CopyBehindMarker(patchOrCopy, path_, error);
  }
  Bytes bytes;
  if (!ReadWholeFile(patchOrCopy, bytes, error)) return false;
  if (patch::HasHeader(bytes)) {
    path_ = behind;
    return WriteBehindMarker(path_, bytes, error);
  }
  if (!patch::FindMarker(bytes)) {
    error = patchOrCopy.string() + (IsPlainProgram(bytes)
                                        ? " is the plain program without a patch"
                                        : ": no patch found: it is neither an IPS patch nor a shipped copy");
    return false;
  }
  check_ = ReadCheckRecord(bytes);
  std::error_code ec;
  path_ = fs::absolute(patchOrCopy, ec).string();
  return true;
}

bool ConsoleHost::ChooseFile(const std::string&, const std::string&, std::string& fileName) {
  fileName = target_;
  return true;
}

void ConsoleHost::ShowMessage(const std::string& text) {
  shown_.push_back(text);
  if (echo_) std::fprintf(stderr, "stubsmith %s: the program shows: %s\n", command_, text.c_str());
}

bool ConsoleHost::AskYesNo(const std::string& text) {
  // The same question on the same file (asked once more of the copy that -o
  // patches) is said once.
  const bool again = std::find(shown_.begin(), shown_.end(), text) != shown_.end();
  shown_.push_back(text);
  if (echo_ && !again)
    std::fprintf(stderr, "stubsmith %s: the program asks: %s (answered %s)\n", command_, text.c_str(),
                 yes_ ? "Yes" : "No; --yes answers Yes");
  return yes_;
}

void ConsoleHost::SetStatus(const std::string& text, patch::Rgb) {
  const size_t from = text.find_first_not_of(' ');
  if (echo_)
    std::fprintf(stderr, "stubsmith %s: %s\n", command_, text.substr(from == std::string::npos ? 0 : from).c_str());
}

bool RunProgramPasses(const ProgramFile& program, ConsoleHost& host, std::string& error, bool* changed) {
  patch::PatchSession session{
      .StartDir = rtl::GetCurrentDir(261), .ProgramPath = program.Path(), .Check = program.Check()};
  struct Report {  // on every way out
    bool* changed;
    const patch::PatchSession& session;
    ~Report() {
      if (changed) *changed = session.TargetChanged;
    }
  } report{changed, session};
  try {
    patch::RunPreview(session, host);
    if (session.FileSelected == 0) {
      error = "the program leaves the file alone: " + (host.Shown().empty() ? std::string() : host.Shown().back());
      return false;
    }
    patch::RunApply(session, host);
    // A verified copy reports a result that differs from the one it was made
    // for instead of completing: the patch did not do what it promised.
    if (host.Shown().empty() || host.Shown().back() != "Operation completed!") {
      error = "the program reports: " + (host.Shown().empty() ? std::string() : host.Shown().back());
      return false;
    }
  } catch (const rtl::IoError& e) {
    error = "the program stops here with its error report: " + WhyItStopped(program, e.what());
    return false;
  }
  return true;
}

}  // namespace stubsmith
