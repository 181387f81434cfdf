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

// A runtime code as the reason a file operation failed. The posix side
// keeps errno above 1000 for every cause that has no Windows code.
std::string CauseOf(int code) {
#ifndef _WIN32
  if (code > 1000) return std::strerror(code - 1000);
#endif
  return rtl::IoErrorText(code);
}

// TARGET copied to a file of its own beside OUT, which the passes then
// patch; empty, with the reason, when that cannot be made (and then nothing
// of it is left behind).
fs::path WorkCopy(const fs::path& target, const fs::path& out, std::string& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path work = out.parent_path() / (out.filename().string() + ".tmp" + RandomSuffix());
    const int code = rtl::CopyToNewFile(target.string(), work.string());
    if (code == 0) return work;
    if (code != rtl::kNameTaken) {
      error = CauseOf(code);
      return fs::path();
    }
  }
  error = "no free name for a temporary file";
  return fs::path();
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

// The passes only read the program file and make nothing beside it, so a
// shipped copy is read where it is; an .ips is written into the private
// folder behind the four zero bytes that make the marker with its header.
bool ProgramFile::Load(const fs::path& patchOrCopy, std::string& error) {
  Bytes bytes;
  if (!ReadWholeFile(patchOrCopy, bytes, error)) return false;
  if (patch::HasHeader(bytes)) {
    path_ = (folder_.Path() / patchOrCopy.filename()).string();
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

int RunApply(const Arguments& args, const Invocation&) {
  std::string error;
  if (!CheckUsage(args, "apply", {"the patch or shipped copy", "TARGET"}, {}, error))
    return Fail("apply", kExitBadUsage, error);
  const fs::path source = args.positional[0], target = args.positional[1];
  const bool toCopy = args.Has("out"), backup = args.Has("backup");
  if (toCopy && backup)
    return Fail("apply", kExitBadUsage, "--backup has nothing to do with -o: TARGET is left as it is");
  if (toCopy && (SamePath(args.Get("out"), target) || SamePath(args.Get("out"), source)))
    return Fail("apply", kExitBadUsage, "the output " + args.Get("out") + " is also an input");
  ProgramFile program;
  if (!program.Load(source, error)) return Fail("apply", kExitBadInput, error);
  if (std::string why = NotPatchable(target); !why.empty()) return Fail("apply", kExitBadInput, why);
  std::error_code ec;
  const fs::path absolute = fs::absolute(target, ec);
  if (!toCopy) {
    ConsoleHost host("apply", absolute.string(), backup, args.Has("yes"), true);
    bool changed = false;
    if (!RunProgramPasses(program, host, error, &changed))
      return Fail("apply", kExitBadInput,
                  error + "; " + target.string() + (changed ? " may hold part of the patch" : " is unchanged"));
    // The program goes on without its backup, and so did the passes; the
    // run did not do what was asked all the same.
    const auto made = std::find_if(host.Shown().begin(), host.Shown().end(), [](const std::string& text) {
      return text.rfind("Backup copy of the file: ", 0) == 0;
    });
    if (backup && made == host.Shown().end())
      return Fail("apply", kExitBadInput, "patched " + target.string() + ", but no backup copy was made");
    std::printf("patched %s\n", target.string().c_str());
    return kExitOk;
  }

  // With -o the target is judged first, as it is (a file the check refuses
  // is never copied), then copied beside OUT; the passes patch the copy,
  // which is renamed into place once they are through.
  const std::string out = args.Get("out");
  std::vector<std::string> asked;
  if (program.Check()) {
    ConsoleHost judge("apply", absolute.string(), false, args.Has("yes"), true);
    const patch::PatchSession session{
        .FileName = absolute.string(), .ProgramPath = program.Path(), .Check = program.Check()};
    try {
      if (!patch::TargetAccepted(session, judge))
        return Fail("apply", kExitBadInput,
                    "the program leaves the file alone: " + judge.Shown().back() + "; " + out + " was not written");
    } catch (const rtl::IoError& e) {
      return Fail("apply", kExitBadInput, "cannot read " + target.string() + ": " + e.what());
    }
    asked = judge.Shown();
  }
  const fs::path work = WorkCopy(target, fs::absolute(out, ec), error);
  if (work.empty()) return Fail("apply", kExitBadInput, "cannot write " + out + ": " + error);
  ConsoleHost host("apply", work.string(), false, args.Has("yes"), true, std::move(asked));
  const bool ok = RunProgramPasses(program, host, error);
  std::error_code renamed;
  if (ok) fs::rename(work, out, renamed);
  if (!ok || renamed) fs::remove(work, ec);  // its own code: the rename's must not be lost
  if (!ok) return Fail("apply", kExitBadInput, error + "; " + out + " was not written");
  if (renamed) return Fail("apply", kExitBadInput, "cannot write " + out + ": " + renamed.message());
  std::printf("wrote %s\n", out.c_str());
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
  // Not fs::copy_file: that keeps a read-only file's mode, and the passes
  // then cannot open the copy for writing.
  if (int code = rtl::CopyToNewFile(original.string(), work.string()))
    return Fail("verify", kExitBadInput, "cannot copy " + original.string() + ": " + CauseOf(code));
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
