// apply and verify: the patch goes through the program's own passes, so what
// they do is what the program does, file for file and message for message.
#include "tools/stubsmith/apply.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "patch/ips_format.h"
#include "patch/passes.h"
#include "runtime/fs.h"
#include "runtime/io.h"
#include "tools/stubsmith/cli.h"
#include "tools/stubsmith/ips.h"
#include "tools/stubsmith/shipped.h"
#include "tools/stubsmith/verified.h"

namespace stubsmith {
namespace {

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

// The decoder's account of a patch the passes stopped on, to go with the
// program's terse "End of file".
std::string WhyItStopped(const ProgramFile& program, const std::string& error) {
  ShippedPatch shipped;
  Bytes contents;
  std::string why;
  if (!ReadWholeFile(program.Path(), contents, why)) return error;
  return ReadShippedPatch(contents, shipped, why) ? error : error + " (" + why + ")";
}

// Four zero bytes and the patch, in the program file's private folder.
bool WriteBehindMarker(const std::string& path, const Bytes& patch, std::string& error) {
  static const uint8_t kZeros[4] = {};
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(kZeros, 1, 4, f) == 4 && std::fwrite(patch.data(), 1, patch.size(), f) == patch.size();
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) error = "cannot write " + path + ": " + std::strerror(errno);
  return ok;
}

}  // namespace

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

// The passes only read the program file, so a shipped copy is linked into
// the folder rather than copied where the file system allows; an .ips gets
// the four zero bytes in front that make the marker with its header.
bool ProgramFile::Load(const fs::path& patchOrCopy, std::string& error) {
  Bytes bytes;
  if (!ReadWholeFile(patchOrCopy, bytes, error)) return false;
  path_ = (folder_.Path() / patchOrCopy.filename()).string();
  std::error_code ec;
  if (patch::HasHeader(bytes)) return WriteBehindMarker(path_, bytes, error);
  if (!patch::FindMarker(bytes)) {
    error = patchOrCopy.string() + (IsPlainProgram(bytes)
                                        ? " is the plain program without a patch"
                                        : ": no patch found: it is neither an IPS patch nor a shipped copy");
    return false;
  }
  check_ = ReadCheckRecord(bytes);
  fs::create_hard_link(patchOrCopy, path_, ec);
  return !ec || WriteFileAtomically(path_, bytes, error);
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
  shown_.push_back(text);
  if (echo_)
    std::fprintf(stderr, "stubsmith %s: the program asks: %s (answered %s)\n", command_, text.c_str(),
                 yes_ ? "Yes" : "No; --yes answers Yes");
  return yes_;
}

void ConsoleHost::SetStatus(const std::string& text, patch::Rgb) {
  const size_t from = text.find_first_not_of(' ');
  if (echo_)
    std::fprintf(stderr, "stubsmith %s: %s\n", command_, text.substr(from == std::string::npos ? 0 : from).c_str());
}

bool RunProgramPasses(const ProgramFile& program, ConsoleHost& host, std::string& error) {
  int selected = 0;
  std::string fileName;
  patch::RecordGrid grid;
  const std::string startDir = rtl::GetCurrentDir(261);
  patch::PatchSession session{selected, startDir.c_str(), fileName, grid, program.Path(), program.Check()};
  try {
    patch::RunPreview(session, host);
    if (selected == 0) {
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

int RunApply(const Arguments& args, const Invocation&) {
  std::string error;
  if (!CheckUsage(args, "apply", {"the patch or shipped copy", "TARGET"}, {}, error))
    return Fail("apply", kExitBadUsage, error);
  const fs::path source = args.positional[0], target = args.positional[1];
  const bool toCopy = args.Has("out");
  if (toCopy && args.Has("backup"))
    return Fail("apply", kExitBadUsage, "--backup has nothing to do with -o: TARGET is left as it is");
  if (toCopy && (SamePath(args.Get("out"), target) || SamePath(args.Get("out"), source)))
    return Fail("apply", kExitBadUsage, "the output " + args.Get("out") + " is also an input");
  ProgramFile program;
  if (!program.Load(source, error)) return Fail("apply", kExitBadInput, error);
  if (std::string why = NotPatchable(target); !why.empty()) return Fail("apply", kExitBadInput, why);

  // With -o the passes patch a copy beside OUT, which is renamed into place
  // once they are through.
  std::error_code ec;
  fs::path work = fs::absolute(target, ec);
  if (toCopy) {
    const fs::path out = fs::absolute(args.Get("out"), ec);
    work = out.parent_path() / (out.filename().string() + ".tmp" + RandomSuffix());
    if (!fs::copy_file(target, work, fs::copy_options::overwrite_existing, ec))
      return Fail("apply", kExitBadInput, "cannot write " + args.Get("out") + ": " + ec.message());
  }
  ConsoleHost host("apply", work.string(), args.Has("backup"), args.Has("yes"), true);
  const bool ok = RunProgramPasses(program, host, error);
  if (toCopy && ok) fs::rename(work, args.Get("out"), ec);
  if (toCopy && (!ok || ec)) fs::remove(work, ec);
  if (!ok)
    return Fail("apply", kExitBadInput,
                error + (toCopy ? "; nothing was written" : "; " + target.string() + " holds what was written before"));
  if (ec) return Fail("apply", kExitBadInput, "cannot write " + args.Get("out") + ": " + ec.message());
  std::printf("%s %s\n", toCopy ? "wrote" : "patched", (toCopy ? args.Get("out") : target.string()).c_str());
  return kExitOk;
}

int RunVerify(const Arguments& args, const Invocation&) {
  std::string error;
  if (!CheckUsage(args, "verify", {"the shipped copy", "ORIGINAL", "MODIFIED"}, {}, error))
    return Fail("verify", kExitBadUsage, error);
  const fs::path original = args.positional[1], modified = args.positional[2];
  ProgramFile program;
  Bytes wanted;
  if (!program.Load(args.positional[0], error) || !ReadWholeFile(modified, wanted, error))
    return Fail("verify", kExitBadInput, error);
  if (std::string why = NotPatchable(original); !why.empty()) return Fail("verify", kExitBadInput, why);
  TempFolder folder;
  const fs::path work = folder.Path() / original.filename();
  std::error_code ec;
  if (!fs::copy_file(original, work, ec))
    return Fail("verify", kExitBadInput, "cannot copy " + original.string() + ": " + ec.message());
  ConsoleHost host("verify", work.string(), false, false, false);
  if (!RunProgramPasses(program, host, error)) return Fail("verify", kExitBadInput, error);
  Bytes got;
  if (!ReadWholeFile(work, got, error)) return Fail("verify", kExitBadInput, error);
  const size_t common = std::min(got.size(), wanted.size());
  const size_t first = std::mismatch(got.begin(), got.begin() + common, wanted.begin()).first - got.begin();
  if (first < common) {
    char text[96];
    std::snprintf(text, sizeof text, " at offset %s: 0x%02X where %s has 0x%02X", HexOffset(first).c_str(), got[first],
                  modified.filename().string().c_str(), wanted[first]);
    return Fail("verify", kExitBadInput, "the patched " + original.string() + " differs" + text);
  }
  if (got.size() != wanted.size())
    return Fail("verify", kExitBadInput,
                "the patched " + original.string() + " is " + Count(got.size(), "byte", "bytes") + ", " +
                    modified.string() + " " + Count(wanted.size(), "byte", "bytes") + " (they differ from offset " +
                    HexOffset(common) + " on)");
  std::printf("verified: %s turns %s into %s\n", args.positional[0].c_str(), original.string().c_str(),
              modified.string().c_str());
  return kExitOk;
}

}  // namespace stubsmith
