// The four commands over the pure functions of the core library.
#include <cstdio>

#include "tools/stubsmith/cli.h"
#include "tools/stubsmith/date_line.h"
#include "tools/stubsmith/files.h"
#include "tools/stubsmith/ips.h"
#include "tools/stubsmith/shipped.h"
#ifndef STUBSMITH_NO_SONG_CHECK
#include "tools/stubsmith/song_check.h"
#endif

namespace stubsmith {
namespace {

constexpr std::string_view kPatchHeader = "PATCH";

// Checks the file names and required options of a command; the message names
// what is missing or too much and where the help is.
bool Usage(const Arguments& args, const char* command, std::initializer_list<const char*> names,
           std::initializer_list<const char*> required, std::string& error) {
  const size_t wanted = names.size();
  if (args.positional.size() > wanted)
    error = "unexpected argument " + args.positional[wanted] +
            (wanted == 0 ? " (this command takes options only)" : "");
  else if (args.positional.size() < wanted)
    error = std::string("missing ") + names.begin()[args.positional.size()];
  for (const char* name : required)
    if (error.empty() && !args.Has(name)) error = std::string("--") + name + " is required";
  if (error.empty()) return true;
  error = std::string(command) + ": " + error + "; see stubsmith " + command + " --help";
  return false;
}

void PrintSummary(const IpsPatch& patch, ByteSpan file) {
  IpsStats s = Summarise(patch);
  std::printf("records: %zu\nbytes written: %llu\nhighest offset: %s\n", patch.records.size(),
              static_cast<unsigned long long>(s.bytesWritten),
              s.writesAnything ? HexOffset(s.highestOffset).c_str() : "none (writes nothing)");
  for (const std::string& w : IpsWarnings(file, patch)) std::printf("warning: %s\n", w.c_str());
}

struct Companion {
  const char* option;
  const char* extension;
};

}  // namespace

int RunMake(const Arguments& args, const char* argv0) {
  std::string error;
  if (!Usage(args, "make", {}, {"ips", "out"}, error)) return Fail(kExitBadUsage, error);
  const fs::path out = args.Get("out");
  const bool defaultStub = !args.Has("stub");
  const fs::path stub = defaultStub ? ProgramFolder(argv0) / "patcher.exe" : fs::path(args.Get("stub"));
  // The name the program derives from its own file name, and so its companions' names.
  const std::string patchName = PatchNameOf(out.filename().string());
  if (patchName.empty())
    return Fail(kExitBadUsage, "make: the output " + out.string() + " needs a file name before its extension");

  // Every input, and where each companion goes: nothing may be written over an input.
  std::vector<fs::path> inputs = {stub, args.Get("ips")};
  for (const char* o : {"image", "info", "music"})
    if (args.Has(o)) inputs.push_back(args.Get(o));
  const Companion companions[] = {{"info", ".txt"}, {"music", ".xm"}};
  struct Copy {
    fs::path source, destination;
    Bytes bytes;
  };
  std::vector<Copy> copies;
  for (const Companion& c : companions)
    if (args.Has(c.option)) copies.push_back({args.Get(c.option), out.parent_path() / (patchName + c.extension), {}});
  for (const fs::path& in : inputs) {
    if (SamePath(in, out)) return Fail(kExitBadUsage, "make: the output " + out.string() + " is also an input");
    for (const Copy& c : copies)
      if (SamePath(in, c.destination) && !SamePath(in, c.source))
        return Fail(kExitBadUsage, "make: the companion " + c.destination.string() + " would overwrite an input");
  }

  StampDate date = CurrentStampDate();
  if (args.Has("date") && !ParseStampDate(args.Get("date"), date, error)) return Fail(kExitBadUsage, "make: " + error);

  // Everything is read and checked before anything is written.
  Bytes stubBytes, patchBytes, picture;
  if (!ReadWholeFile(stub, stubBytes, error))
    return Fail(kExitBadInput, "make: " + error + (defaultStub ? " (give the patcher.exe to copy with --stub)" : ""));
  if (!ReadWholeFile(args.Get("ips"), patchBytes, error) ||
      (args.Has("image") && !ReadWholeFile(args.Get("image"), picture, error)))
    return Fail(kExitBadInput, "make: " + error);
  for (Copy& c : copies)
    if (!ReadWholeFile(c.source, c.bytes, error)) return Fail(kExitBadInput, "make: " + error);

  std::string songLine;
  if (args.Has("music")) {
    const Bytes& song = copies.back().bytes;
#ifndef STUBSMITH_NO_SONG_CHECK
    SongReport report;
    if (!CheckSong(song, report, error)) return Fail(kExitBadInput, "make: " + args.Get("music") + ": " + error);
    char text[160];
    std::snprintf(text, sizeof text, "%d channels, %s%.1f s until it loops", report.channels,
                  report.endless ? "more than " : "", report.seconds);
    songLine = text;
#else
    (void)song;
    songLine = "not checked (this build has no player)";
#endif
  }

  MakeInputs in{stubBytes, patchBytes, std::nullopt, date};
  if (args.Has("image")) in.picture = ByteSpan(picture);
  MakeOutput made;
  if (!MakeShippedCopy(in, made, error)) {
    using Input = MakeOutput::Input;
    std::string culprit = made.culprit == Input::Stub      ? stub.string()
                          : made.culprit == Input::Patch   ? args.Get("ips")
                          : made.culprit == Input::Picture ? args.Get("image")
                                                           : std::string();
    return Fail(kExitBadInput, "make: " + (culprit.empty() ? "" : culprit + ": ") + error);
  }
  if (!WriteFileAtomically(out, made.file, error)) return Fail(kExitBadInput, "make: " + error);
  for (const Copy& c : copies) {
    if (SamePath(c.source, c.destination)) continue;  // already where the program looks
    if (!WriteFileAtomically(c.destination, c.bytes, error)) return Fail(kExitBadInput, "make: " + error);
    std::printf("copied %s to %s\n", c.source.string().c_str(), c.destination.string().c_str());
  }

  ShippedPatch shipped;
  ReadShippedPatch(made.file, shipped, error);
  std::printf("made %s: %zu bytes, patch name %s, %zu records\n", out.string().c_str(), made.file.size(),
              patchName.c_str(), shipped.patch.records.size());
  std::printf("%s\n", ReadDateLine(made.file).c_str());
  if (!songLine.empty()) std::printf("song: %s\n", songLine.c_str());
  for (const std::string& note : made.notes) std::printf("note: %s\n", note.c_str());
  // A companion left from an earlier run still counts: the program finds it by name.
  std::error_code ec;
  for (const Companion& c : companions) {
    fs::path stale = out.parent_path() / (patchName + c.extension);
    if (!args.Has(c.option) && fs::is_regular_file(stale, ec))
      std::printf("note: %s is already beside the output and the program will %s it; delete it if it is not meant "
                  "for this patch\n",
                  stale.string().c_str(), c.extension == std::string(".txt") ? "show" : "play");
  }
  return kExitOk;
}

int RunDiff(const Arguments& args) {
  std::string error;
  if (!Usage(args, "diff", {"ORIGINAL", "MODIFIED"}, {"out"}, error)) return Fail(kExitBadUsage, error);
  const fs::path out = args.Get("out");
  for (const std::string& in : args.positional)
    if (SamePath(in, out)) return Fail(kExitBadUsage, "diff: the output " + out.string() + " is also an input");
  Bytes original, modified, patch;
  if (!ReadWholeFile(args.positional[0], original, error) || !ReadWholeFile(args.positional[1], modified, error) ||
      !DiffIps(original, modified, patch, error) || !WriteFileAtomically(out, patch, error))
    return Fail(kExitBadInput, "diff: " + error);
  IpsPatch parsed;
  ParseIps(patch, 0, parsed, error);
  IpsStats s = Summarise(parsed);
  std::printf("wrote %s: %zu records, %llu bytes written, %zu bytes of patch\n", out.string().c_str(),
              parsed.records.size(), static_cast<unsigned long long>(s.bytesWritten), patch.size());
  if (parsed.records.empty()) std::printf("note: the two files are identical; the patch changes nothing\n");
  return kExitOk;
}

int RunCheck(const Arguments& args) {
  std::string error;
  if (!Usage(args, "check", {"the file to check"}, {}, error)) return Fail(kExitBadUsage, error);
  const fs::path path = args.positional[0];
  Bytes file;
  if (!ReadWholeFile(path, file, error)) return Fail(kExitBadInput, "check: " + error);
  bool bare = file.size() >= kPatchHeader.size() && std::equal(kPatchHeader.begin(), kPatchHeader.end(), file.begin());
  ShippedPatch shipped;
  bool ok = bare ? ParseIps(file, 0, shipped.patch, error) : ReadShippedPatch(file, shipped, error);
  if (!ok) return Fail(kExitBadInput, "check: " + path.string() + ": " + error);
  std::printf("%s: %s\n", path.string().c_str(), bare ? "IPS patch" : "shipped copy");
  std::printf("patch name: %s\n", PatchNameOf(path.filename().string()).c_str());
  if (!bare) {
    std::string line = ReadDateLine(ByteSpan(file).first(shipped.imageSize));
    std::printf("date line: %s\n", line.empty() ? "none found" : line.c_str() + 1);
    std::printf("image: %zu bytes, patch at byte %zu\n", shipped.imageSize, shipped.imageSize);
  }
  PrintSummary(shipped.patch, file);
  return kExitOk;
}

int RunExtract(const Arguments& args) {
  std::string error;
  if (!Usage(args, "extract", {"the shipped copy"}, {"out"}, error)) return Fail(kExitBadUsage, error);
  const fs::path out = args.Get("out");
  if (SamePath(args.positional[0], out)) return Fail(kExitBadUsage, "extract: the output is also the input");
  Bytes file;
  ShippedPatch shipped;
  if (!ReadWholeFile(args.positional[0], file, error)) return Fail(kExitBadInput, "extract: " + error);
  if (!ReadShippedPatch(file, shipped, error))
    return Fail(kExitBadInput, "extract: " + args.positional[0] + ": " + error);
  // Everything from the header on, as make appended it.
  if (!WriteFileAtomically(out, ByteSpan(file).subspan(shipped.imageSize), error))
    return Fail(kExitBadInput, "extract: " + error);
  std::printf("wrote %s: %zu records, %zu bytes\n", out.string().c_str(), shipped.patch.records.size(),
              file.size() - shipped.imageSize);
  return kExitOk;
}

}  // namespace stubsmith
