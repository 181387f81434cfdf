// make: a shipped copy of the program, carrying a patch and what goes with it.
#include <cstdio>

#include "music/core/module_format.h"
#include "patch/bps/bps_format.h"
#include "tools/common/interrupt.h"
#include "tools/stubsmith/cli/cli.h"
#include "tools/stubsmith/formats/date_line.h"
#include "tools/stubsmith/formats/info_text.h"
#include "tools/stubsmith/formats/ips.h"
#include "tools/stubsmith/formats/picture.h"
#include "tools/stubsmith/formats/wording.h"
#include "tools/stubsmith/ship/patch_kinds.h"
#include "tools/stubsmith/ship/program_run.h"
#include "tools/stubsmith/ship/shipped.h"
#include "tools/stubsmith/ship/song_check.h"
#include "tools/stubsmith/ship/verified.h"

namespace stubsmith {
namespace {

// The check record of a verified copy: the original, and the result the
// program's passes make of a temporary copy of it, which --modified must equal.
bool MakeCheck(const Arguments& args, const std::string& patchPath, const Bytes& patchBytes,
               std::optional<patch::CheckRecord>& check, std::vector<std::string>& warnings, std::string& error) {
  Bytes original, result, modified;
  const std::string name = InputName(args.Get("original"));
  ProgramFile program;
  TempFolder folder;
  const std::string work = folder.File("original");
  if (!(error = JournalRefusal({args.Get("original")})).empty()) return false;
  const bool piped = tools::IsStandardStream(patchPath);
  if (!folder.Why().empty()) {
    error = "cannot check the patch on a copy of " + name + ": " + folder.Why();
    return false;
  }
  if (!program.Load(patchPath, error, piped ? &patchBytes : nullptr) ||
      !ReadWholeFile(args.Get("original"), original, error) || !WriteFileAtomically(work, original, error))
    return false;
  ConsoleHost host("make", work, false, false, false);
  host.StopsAnywhere();
  tools::HoldInterrupts hold;  // the passes stop at their next report and let go of the copy
  const bool passed = RunProgramPasses(program, host, error);
  hold.Release();
  if (tools::Interrupted() != 0) tools::EndAsInterrupted();
  if (!passed || !ReadWholeFile(work, result, error)) {
    error = "the patch cannot be applied to " + name + ": " + error;
    return false;
  }
  // Made for the file it makes, the copy would refuse every user's file.
  if (result == original) {
    error = name + ": applying the patch to it changes nothing: is this the modified file?";
    return false;
  }
  const bool given = args.Has("modified");
  if (given && !ReadWholeFile(args.Get("modified"), modified, error)) return false;
  patch::CheckRecord record;
  if (!MakeCheckRecord(original, given ? modified : result, record, error)) {
    error = name + ": " + error;
    return false;
  }
  if (given && !SameResult(modified, result, error)) {
    error = InputName(args.Get("modified")) + " is not what the patch makes of " + name + ": " + error;
    return false;
  }
  IpsPatch patch;
  std::string ignored;
  if (!given && patch::HasHeader(patchBytes) && ParseIps(ByteSpan(patchBytes), 0, patch, ignored)) {
    // A file far shorter than the one the patch was made for: records far past
    // its end, and zeros between that no record writes. A new version that
    // really holds zeros there gives the same, hence a warning, not a refusal.
    const PastTheEnd past = GapsPastTheEnd(patch, original.size());
    if (past.gapBytes > 0)
      warnings.push_back(name + ": the patch starts a record at " + HexOffset(past.firstRecordPast) +
                         ", past the end of this file of " + Count(original.size(), "byte", "bytes") + ", and leaves " +
                         Count(past.gapBytes, "byte", "bytes") + " from " + HexOffset(past.firstGap) +
                         " on as zeros that no record writes; unless the new version holds zeros there, this is "
                         "not the file the patch was made from (--modified checks the result)");
  }
  check = record;
  return true;
}

constexpr size_t kEmbeddedMusicWarning = size_t{1} << 20;

struct Companion {
  const char* option;
  const char* extension;
};
const Companion kCompanions[] = {{"info", ".txt"}, {"music", music::kCompanionExtension}};

// A companion file: read from source, written as destination beside the copy.
struct Copy {
  std::string source, destination;
  Bytes bytes;
};

// What make is given, read and checked before anything is written.
struct MakeJob {
  std::string out, stub;
  std::string patchPath;  // --patch or --ips: either format, told by its header
  bool defaultStub = false;
  std::string patchName;     // the name the program derives from its own file name
  bool embed = false;        // the companions go into the copy, nothing beside it
  std::vector<Copy> copies;  // in the order of kCompanions: the text first
  StampDate date;
  FitChoice fit;
  Bytes stubBytes, patchBytes, picture;
  std::vector<std::string> infoNotes, infoChanges;
  bool infoConverted = false;
  std::string songLine;
  std::vector<std::string> originalWarnings;  // what the patch makes of --original
};

// The names and options, and where each companion goes: nothing may be
// written over an input. 0, or the exit code after the message.
int GatherMake(const Arguments& args, const Invocation& how, MakeJob& job) {
  std::string error;
  if (!CheckUsage(args, "make", {}, {"out"}, error)) return Fail("make", kExitBadUsage, error);
  if (args.Has("patch") == args.Has("ips"))
    return Fail("make", kExitBadUsage,
                std::string(args.Has("patch") ? "give --patch or --ips, not both" : "--patch is required") +
                    "; see stubsmith make --help");
  job.patchPath = args.Get(args.Has("patch") ? "patch" : "ips");
  job.out = args.Get("out");
  job.defaultStub = !args.Has("stub");
  job.stub = job.defaultStub ? tools::Beside(ProgramFolder(how.argv0) + "/", "patcher.exe") : args.Get("stub");
  if (tools::IsStandardStream(job.out))
    return Fail("make", kExitBadUsage,
                "the copy takes its patch name from its file name: give -o a file name (Fix.exe), not -");
  job.patchName = PatchNameOf(tools::FileNameOf(job.out));
  if (job.patchName.empty())
    return Fail("make", kExitBadUsage, "the output " + job.out + " needs a file name before its extension");
  if (args.Has("modified") && !args.Has("original"))
    return Fail("make", kExitBadUsage, "--modified needs --original; see stubsmith make --help");
  for (const char* o : {"fit", "background"})
    if (args.Has(o) && !args.Has("image"))
      return Fail("make", kExitBadUsage, std::string("--") + o + " needs --image; see stubsmith make --help");
  std::vector<std::string> inputs = {job.stub, job.patchPath};
  for (const char* o : {"image", "info", "music", "original", "modified"})
    if (args.Has(o)) inputs.push_back(args.Get(o));
  job.embed = args.Has("embed");
  if (job.embed && !args.Has("info") && !args.Has("music"))
    return Fail("make", kExitBadUsage, "--embed needs --info or --music (or both) to put into the copy");
  for (const Companion& c : kCompanions)
    if (args.Has(c.option))
      job.copies.push_back({args.Get(c.option), tools::Beside(job.out, job.patchName + c.extension), {}});
  for (const std::string& in : inputs) {
    if (SamePath(in, job.out)) return Fail("make", kExitBadUsage, "the output " + job.out + " is also an input");
    for (const Copy& c : job.copies)
      if (!job.embed && SamePath(in, c.destination) && !SamePath(in, c.source))
        return Fail("make", kExitBadUsage, "the companion " + c.destination + " would overwrite an input");
  }
  if (const int code = ReadOnce("make", inputs)) return code;
  for (const Copy& c : job.copies)
    if (!job.embed && SamePath(c.destination, job.out))
      return Fail(
          "make", kExitBadUsage,
          "the companion " + c.destination + " would be the output itself; name the output " + job.patchName + ".exe");
  job.date = CurrentStampDate();
  if (args.Has("date") && !ParseStampDate(args.Get("date"), job.date, error)) return Fail("make", kExitBadUsage, error);
  if ((args.Has("fit") && !ParseFit(args.Get("fit"), job.fit.fit, error)) ||
      (args.Has("background") && !ParseColour(args.Get("background"), job.fit.background, error)))
    return Fail("make", kExitBadUsage, error);
  return kExitOk;
}

// Every input read; the text converted to what the window shows, the song
// tried with the player's own loader.
int CheckMakeInputs(const Arguments& args, MakeJob& job) {
  std::string error;
  if (!ReadWholeFile(job.stub, job.stubBytes, error))
    return Fail("make", kExitBadInput, error + (job.defaultStub ? " (give the patcher.exe to copy with --stub)" : ""));
  if (!ReadWholeFile(job.patchPath, job.patchBytes, error) ||
      (args.Has("image") && !ReadWholeFile(args.Get("image"), job.picture, error)))
    return Fail("make", kExitBadInput, error);
  if (const PatchKind* kind = KindOf(job.patchBytes); kind && kind->originalRefusal && args.Has("original"))
    return Fail("make", kExitBadUsage, kind->originalRefusal);
  for (Copy& c : job.copies)
    if (!ReadWholeFile(c.source, c.bytes, error)) return Fail("make", kExitBadInput, error);
  // The window shows the text in Windows-1252 with CR LF line ends: others are converted.
  if (args.Has("info")) {
    Bytes& text = job.copies.front().bytes;
    if (LooksBinary(text, error)) return Fail("make", kExitBadInput, args.Get("info") + ": " + error);
    Bytes shown = PrepareInfoText(text, job.infoNotes, &job.infoChanges);
    job.infoConverted = shown != text;
    text = std::move(shown);
  }
  if (args.Has("music")) {
    const Bytes& song = job.copies.back().bytes;
    SongReport report;
    if (!CheckSong(song, report, error)) return Fail("make", kExitBadInput, args.Get("music") + ": " + error);
    job.songLine = SongLine(report);
    for (const std::string& warning : SongWarnings(song, report)) Warning("make", args.Get("music") + ": " + warning);
  }
  return kExitOk;
}

// A shipped copy, or the program without a patch: what make writes, and so
// no author's own file.
bool IsProgramFile(const OutputPlace& place) {
  if (place.head.size() < 2 || place.head[0] != 'M' || place.head[1] != 'Z') return false;
  Bytes file;
  ShippedPatch shipped;
  std::string error;
  return ReadWholeFile(place.name, file, error) && (IsPlainProgram(file) || ReadShippedPatch(file, shipped, error));
}

// Before anything is written: what the output and the companions may write
// over. A companion that is the --info text itself is left as it is when it
// already holds what the window shows, and refused when it does not, since
// writing it would put the converted text in place of the author's. 0, or
// the exit code after the message.
int CheckMakeOutputs(const Arguments& args, MakeJob& job) {
  if (const int code = MayWriteOver("make", args, job.out, "is not a shipped copy or the plain program", IsProgramFile))
    return code;
  if (LowerExtension(job.out) != ".exe")
    Note("make", job.out + " does not end in .exe, so Windows will not start it as a program; name it " +
                     job.patchName + ".exe (the patch name stays " + job.patchName + ")");
  if (job.embed) return kExitOk;
  for (Copy& c : job.copies) {
    const bool text = c.destination == tools::Beside(job.out, job.patchName + ".txt");
    if (SamePath(c.source, c.destination)) {
      if (!text || !job.infoConverted) continue;
      return Fail("make", kExitBadInput,
                  c.source + " is both the --info text and the " + tools::FileNameOf(c.destination) +
                      " the program shows beside " + tools::FileNameOf(job.out) +
                      ", and the window shows it converted (" +
                      (job.infoChanges.empty() ? "to Windows-1252" : job.infoChanges.front()) +
                      "): writing that over it would change the author's text for good; name the notes otherwise "
                      "(say notes.txt), or put them into the copy with --embed");
    }
    if (HoldsAlready(c.destination, c.bytes)) continue;
    const std::string kind = "does not hold what " + InputName(c.source) + " gives";
    if (const int code =
            MayWriteOver("make", args, c.destination, kind.c_str(), [](const OutputPlace&) { return false; }))
      return code;
  }
  return kExitOk;
}

// The copy made in memory. The inputs are checked before the original is
// patched; the copy is then made again with the check record.
int BuildCopy(const Arguments& args, MakeJob& job, MakeInputs& in, MakeOutput& made) {
  std::string error;
  in = MakeInputs{job.stubBytes, job.patchBytes, std::nullopt, job.date, args.Has("force")};
  if (args.Has("image")) in.picture = ByteSpan(job.picture);
  in.fit = job.fit;
  if (job.embed && args.Has("info")) in.embeddedText = ByteSpan(job.copies.front().bytes);
  if (job.embed && args.Has("music")) in.embeddedMusic = ByteSpan(job.copies.back().bytes);
  bool ok = MakeShippedCopy(in, made, error);
  if (ok && args.Has("original")) {
    if (!MakeCheck(args, job.patchPath, job.patchBytes, in.check, job.originalWarnings, error))
      return Fail("make", kExitBadInput, error);
    ok = MakeShippedCopy(in, made, error);
  }
  if (ok) return kExitOk;
  using Input = MakeOutput::Input;
  std::string culprit = made.culprit == Input::Stub      ? job.stub
                        : made.culprit == Input::Patch   ? job.patchPath
                        : made.culprit == Input::Picture ? args.Get("image")
                        : made.culprit == Input::Text    ? args.Get("info")
                        : made.culprit == Input::Music   ? args.Get("music")
                                                         : std::string();
  return Fail("make", kExitBadInput, (culprit.empty() ? "" : culprit + ": ") + error);
}

// The copy, then the companions beside it unless they went into it.
int WriteMade(const MakeJob& job, const MakeOutput& made) {
  std::string error;
  if (!WriteFileAtomically(job.out, made.file, error)) return Fail("make", kExitBadInput, error);
  if (job.embed) return kExitOk;
  std::string names;
  for (const Copy& c : job.copies) {
    names += (names.empty() ? "" : " and ") + tools::FileNameOf(c.destination);
    // Already where the program looks, as it is (CheckMakeOutputs refused
    // the rest).
    if (SamePath(c.source, c.destination)) continue;
    if (HoldsAlready(c.destination, c.bytes)) {
      Note("make", c.destination + " already holds what " + InputName(c.source) + " gives");
      continue;
    }
    if (!WriteFileAtomically(c.destination, c.bytes, error)) return Fail("make", kExitBadInput, error);
    Note("make", "copied " + InputName(c.source) + " to " + c.destination);
  }
  // The program finds them by its own name, in the folder it is started from.
  if (!names.empty())
    Note("make", "the program finds " + names + " by its own file name, in the folder it is started from: ship " +
                     (job.copies.size() == 1 ? "it" : "them") + " beside " + tools::FileNameOf(job.out) + " under " +
                     (job.copies.size() == 1 ? "this name" : "these names") +
                     "; a renamed copy shows its built-in lines and plays nothing (--embed puts them inside the copy, "
                     "which then needs nothing beside it)");
  return kExitOk;
}

// A companion left from an earlier run still counts: the program finds it by name.
void NoteStaleCompanions(const Arguments& args, const MakeJob& job) {
  std::error_code ec;
  for (const Companion& c : kCompanions) {
    const std::string stale = tools::Beside(job.out, job.patchName + c.extension);
    const bool embedded = job.embed && args.Has(c.option);
    if ((embedded || !args.Has(c.option)) && fs::is_regular_file(tools::PathOf(stale), ec))
      Note("make", stale + " is already beside the output and the program will " +
                       (c.option == std::string("info") ? "show" : "play") + " it" +
                       (embedded ? " instead of the embedded one" : "") +
                       "; delete it if it is not meant for this patch");
  }
}

// What was made, and what the author should know of it.
void ReportMade(const Arguments& args, const MakeJob& job, const MakeInputs& in, const MakeOutput& made) {
  ShippedPatch shipped;
  std::string error;
  ReadShippedPatch(made.file, shipped, error);
  const std::string carried = shipped.bps ? "a BPS patch of " + Count(job.patchBytes.size(), "byte", "bytes")
                                          : Count(shipped.patch.records.size(), "record", "records");
  std::printf("made %s: %zu bytes, patch name %s, %s\n", job.out.c_str(), made.file.size(), job.patchName.c_str(),
              carried.c_str());
  std::printf("%s\n", ReadDateLine(BeforeEmbedded(made.file)).c_str());
  if (in.check || shipped.bps) {
    const patch::bps::Layout& l = shipped.layout;
    std::printf("made for: %s\n",
                StampText(in.check ? in.check->original : patch::FileStamp{l.sourceSize, l.sourceCrc}).c_str());
    std::printf("result: %s\n",
                StampText(in.check ? in.check->result : patch::FileStamp{l.targetSize, l.targetCrc}).c_str());
  }
  if (!job.songLine.empty()) std::printf("song: %s\n", job.songLine.c_str());
  if (job.embed) {
    for (const Copy& c : job.copies)
      std::printf("embedded: %s, %s\n", InputName(c.source).c_str(), Count(c.bytes.size(), "byte", "bytes").c_str());
    // The module is the copy's to carry, not the program's: only a large one is worth a word.
    if (in.embeddedMusic && in.embeddedMusic->size() > kEmbeddedMusicWarning)
      Warning("make", args.Get("music") + ": a module of " + Count(in.embeddedMusic->size(), "byte", "bytes") +
                          " makes the copy " + Count(made.file.size(), "byte", "bytes") +
                          " large; above 1 MiB, think of a smaller module or of shipping it beside the copy");
  }
  for (const std::string& note : made.notes) Note("make", note);
  for (const std::string& note : job.infoChanges) Note("make", args.Get("info") + ": " + note);
  for (const std::string& note : job.infoNotes) Warning("make", args.Get("info") + ": " + note);
  for (const std::string& warning : job.originalWarnings) Warning("make", warning);
  NoteStaleCompanions(args, job);
}

}  // namespace

int RunMake(const Arguments& args, const Invocation& how) {
  MakeJob job;
  MakeInputs in{{}, {}, std::nullopt, {}, false};
  MakeOutput made;
  if (const int code = GatherMake(args, how, job)) return code;
  if (const int code = CheckMakeInputs(args, job)) return code;
  if (const int code = CheckMakeOutputs(args, job)) return code;
  if (const int code = BuildCopy(args, job, in, made)) return code;
  if (const int code = WriteMade(job, made)) return code;
  ReportMade(args, job, in, made);
  return kExitOk;
}

}  // namespace stubsmith
