// make, diff, check and extract over the pure functions of the core library.
#include <cstdio>

#include "tools/stubsmith/apply.h"
#include "tools/stubsmith/cli.h"
#include "tools/stubsmith/date_line.h"
#include "tools/stubsmith/files.h"
#include "tools/stubsmith/info_text.h"
#include "tools/stubsmith/ips.h"
#include "tools/stubsmith/pe.h"
#include "tools/stubsmith/picture.h"
#include "tools/stubsmith/shipped.h"
#include "tools/stubsmith/verified.h"
#ifndef STUBSMITH_NO_SONG_CHECK
#include "tools/stubsmith/song_check.h"
#endif

namespace stubsmith {
namespace {

// Carries out four commands, each a function that takes parsed arguments and returns an exit code.
// They check the command line first, read whole files into memory, work on those bytes and report
// on stdout, while Fail turns the text in error into a message and a code. Results pass between
// steps as local buffers and spans into them, so a buffer must outlive the spans taken from it.
// Making a copy is the longest path: it builds the copy once to check the inputs and, for a
// verified copy, again after MakeCheck has filled in the check record.
void PrintSummary(const IpsPatch& patch, ByteSpan file, bool verbose) {
  IpsStats s = Summarise(patch);
  // The highest offset has a meaning only when something is written, so a patch that writes
  // nothing prints words in its place. The cast makes the byte count match %llu.
  std::printf("records: %zu\nbytes written: %llu\nhighest offset: %s\n", patch.records.size(),
              static_cast<unsigned long long>(s.bytesWritten),
              s.writesAnything ? HexOffset(s.highestOffset).c_str() : "none (writes nothing)");
  if (verbose) std::fputs(RecordTable(patch).c_str(), stdout);
  for (const std::string& w : IpsWarnings(file, patch)) Warning("check", w);
}

// The check record of a verified copy: the original, and the result the
// program's passes make of a temporary copy of it, which --modified must equal.
bool MakeCheck(const Arguments& args, std::optional<patch::CheckRecord>& check, std::string& error) {
  // The original is read into memory and written out again under a temporary name. The passes
  // patch that second file, so the user's own file is only read.
  Bytes original, result, modified;
  const std::string& name = args.Get("original");
  ProgramFile program;
  TempFolder folder;
  const fs::path work = folder.Path() / "original";
  if (!program.Load(args.Get("ips"), error) || !ReadWholeFile(name, original, error) ||
      !WriteFileAtomically(work, original, error))
    return false;
  ConsoleHost host("make", work.string(), false, false, false);
  // The result is read back from the temporary file the passes have just patched. Either failure
  // gets the same prefix, because to the user both mean that this patch does not fit this file.
  if (!RunProgramPasses(program, host, error) || !ReadWholeFile(work, result, error)) {
    error = "the patch cannot be applied to " + name + ": " + error;
    return false;
  }
  // Made for the file it makes, the copy would refuse every user's file.
  if (result == original) {
    error = name + ": applying the patch to it changes nothing: is this the modified file?";
    return false;
  }
  // Without --modified the result of the passes is taken as the wanted file. With it, the record
  // is made from the user's file, and the comparison below must then show that the passes really
  // produce it.
  const bool given = args.Has("modified");
  if (given && !ReadWholeFile(args.Get("modified"), modified, error)) return false;
  patch::CheckRecord record;
  if (!MakeCheckRecord(original, given ? modified : result, record, error)) {
    error = name + ": " + error;
    return false;
  }
  // SameResult puts the difference into error, and the two file names are added around it here.
  if (given && !SameResult(modified, result, error)) {
    error = args.Get("modified") + " is not what the patch makes of " + name + ": " + error;
    return false;
  }
  // Set only after every test has passed, so on failure the caller's check stays as it was.
  check = record;
  return true;
}

// 1 << 20 is 1048576 bytes, or 1 MiB. The test is a strict "greater than", so a module of exactly
// that size gives no warning.
constexpr size_t kEmbeddedMusicWarning = size_t{1} << 20;

// What the copy shows and plays wherever it is started: its picture, and the
// text and the module made with --embed.
void PrintCarried(ByteSpan image) {
  // Holds the place and size of the bitmap within the image. It is used only when the search
  // succeeds; otherwise error says why there is no picture.
  FileSpan picture;
  std::string error;
  if (FindNamedResource(image, kResourceTypeBitmap, kPictureResourceName, picture, error)) {
    // A bitmap resource starts with its info header. The first 4 bytes are the header's own size,
    // then come width and height, 2 bytes of planes and the bit depth. The declarators are
    // evaluated from left to right, so width is read before height.
    ByteReader r(image, picture.offset + 4);
    const int32_t width = r.I32le(), height = r.I32le();
    r.Skip(2);
    const uint16_t bits = r.U16le();
    // A negative height marks a bitmap stored from the top row down, so -224 is printed as 224.
    std::printf("picture: %d x %d, %u-bit, %zu bytes\n", width, height < 0 ? -height : height, bits, picture.size);
  } else {
    std::printf("picture: none (%s)\n", error.c_str());
  }
  // The text and the module are independent: a copy may carry both, one or neither, and each gets
  // its own line in the report.
  const Embedded embedded = ReadEmbedded(image);
  if (embedded.text)
    std::printf("text: embedded, %s\n", Count(embedded.text->size(), "byte", "bytes").c_str());
  else
    std::printf("text: not embedded (the program shows a companion .txt, or its built-in lines)\n");
  if (!embedded.music) {
    std::printf("music: not embedded (the program plays a companion .xm, if any)\n");
    return;
  }
  std::string song = Count(embedded.music->size(), "byte", "bytes");
#ifndef STUBSMITH_NO_SONG_CHECK
  SongReport report;
  // CheckSong runs before either branch is chosen, so report is filled in when its title is used.
  // A module the player refuses is only described here and does not change the exit code.
  song += CheckSong(*embedded.music, report, error) ? ", \"" + report.title + "\", " + SongLine(report)
                                                    : ", which the player refuses: " + error;
#endif
  std::printf("music: embedded, %s\n", song.c_str());
}

// Pairs an option of make with the extension its file gets beside the output. With patch name Fix,
// "info" leads to Fix.txt and "music" to Fix.xm.
struct Companion {
  const char* option;
  const char* extension;
};

}  // namespace

// Gathers and checks everything first, builds the copy in memory, then writes it and its
// companions and reports. Mistakes in the command line return kExitBadUsage; files that cannot be
// read, used or written return kExitBadInput.
int RunMake(const Arguments& args, const Invocation& how) {
  std::string error;
  if (!CheckUsage(args, "make", {}, {"ips", "out"}, error)) return Fail("make", kExitBadUsage, error);
  const fs::path out = args.Get("out");
  // Remembered so that a missing stub can be answered with the hint about --stub only when the
  // user did not name one.
  const bool defaultStub = !args.Has("stub");
  const fs::path stub = defaultStub ? ProgramFolder(how.argv0) / "patcher.exe" : fs::path(args.Get("stub"));
  // The name the program derives from its own file name, and so its companions' names.
  const std::string patchName = PatchNameOf(out.filename().string());
  // The companions are named after the patch, so without a name they would be called just ".txt"
  // and ".xm".
  if (patchName.empty())
    return Fail("make", kExitBadUsage, "the output " + out.string() + " needs a file name before its extension");

  // Every input, and where each companion goes: nothing may be written over an input.
  if (args.Has("modified") && !args.Has("original"))
    return Fail("make", kExitBadUsage, "--modified needs --original; see stubsmith make --help");
  // Both options only say how a picture is placed, so without --image they would have no effect;
  // the user is told instead.
  for (const char* o : {"fit", "background"})
    if (args.Has(o) && !args.Has("image"))
      return Fail("make", kExitBadUsage, std::string("--") + o + " needs --image; see stubsmith make --help");
  // The stub belongs to the list even when it is the default one, so an output that would replace
  // it is refused too.
  std::vector<fs::path> inputs = {stub, args.Get("ips")};
  for (const char* o : {"image", "info", "music", "original", "modified"})
    if (args.Has(o)) inputs.push_back(args.Get(o));
  // The order matters: the text comes before the module, so further down copies.front() is the
  // text when --info is given and copies.back() the module when --music is given.
  const Companion companions[] = {{"info", ".txt"}, {"music", ".xm"}};
  struct Copy {
    fs::path source, destination;
    Bytes bytes;
  };
  // With --embed the companions go into the copy and nothing is written beside it.
  const bool embed = args.Has("embed");
  if (embed && !args.Has("info") && !args.Has("music"))
    return Fail("make", kExitBadUsage, "--embed needs --info or --music (or both) to put into the copy");
  std::vector<Copy> copies;
  // Only paths are set here and bytes stays empty until the inputs are read. For -o dist/Fix.exe
  // with --info notes.txt the destination is dist/Fix.txt.
  for (const Companion& c : companions)
    if (args.Has(c.option)) copies.push_back({args.Get(c.option), out.parent_path() / (patchName + c.extension), {}});
  for (const fs::path& in : inputs) {
    if (SamePath(in, out)) return Fail("make", kExitBadUsage, "the output " + out.string() + " is also an input");
    // An input may be its own companion, as with --info Fix.txt and -o Fix.exe. But if Fix.txt is
    // the --original and --info names another file, the companion would replace the original, and
    // that is refused. Embedding writes no companions, so the test is skipped.
    for (const Copy& c : copies)
      if (!embed && SamePath(in, c.destination) && !SamePath(in, c.source))
        return Fail("make", kExitBadUsage, "the companion " + c.destination.string() + " would overwrite an input");
  }

  // The current time is the default, and ParseStampDate replaces it when --date is given.
  StampDate date = CurrentStampDate();
  if (args.Has("date") && !ParseStampDate(args.Get("date"), date, error)) return Fail("make", kExitBadUsage, error);
  FitChoice fit;
  // An option that is not given skips its parser and leaves the default of FitChoice in place.
  if ((args.Has("fit") && !ParseFit(args.Get("fit"), fit.fit, error)) ||
      (args.Has("background") && !ParseColour(args.Get("background"), fit.background, error)))
    return Fail("make", kExitBadUsage, error);

  // Everything is read and checked before anything is written.
  Bytes stubBytes, patchBytes, picture;
  if (!ReadWholeFile(stub, stubBytes, error))
    return Fail("make", kExitBadInput, error + (defaultStub ? " (give the patcher.exe to copy with --stub)" : ""));
  if (!ReadWholeFile(args.Get("ips"), patchBytes, error) ||
      (args.Has("image") && !ReadWholeFile(args.Get("image"), picture, error)))
    return Fail("make", kExitBadInput, error);
  // Taken by reference, because the bytes must land in copies, where both the embedding and the
  // writing below look for them.
  for (Copy& c : copies)
    if (!ReadWholeFile(c.source, c.bytes, error)) return Fail("make", kExitBadInput, error);
  // The window shows the text in Windows-1252 with CR LF line ends: others are converted.
  std::vector<std::string> infoNotes, infoChanges;
  bool infoConverted = false;
  if (args.Has("info")) {
    // A reference into copies, so the converted text is what gets embedded or written, not the
    // bytes as they were read.
    Bytes& text = copies.front().bytes;
    if (LooksBinary(text, error)) return Fail("make", kExitBadInput, args.Get("info") + ": " + error);
    Bytes shown = PrepareInfoText(text, infoNotes, &infoChanges);
    // Compared before the move, while text still holds the original bytes. The flag later decides
    // whether a text already in its place must be written again.
    infoConverted = shown != text;
    text = std::move(shown);
  }

  std::string songLine;
  if (args.Has("music")) {
    // With --music alone the list has one entry, and back() is still the module.
    const Bytes& song = copies.back().bytes;
#ifndef STUBSMITH_NO_SONG_CHECK
    SongReport report;
    // A module the player refuses stops make before any output exists, while the points raised by
    // SongWarnings are shown and make goes on.
    if (!CheckSong(song, report, error)) return Fail("make", kExitBadInput, args.Get("music") + ": " + error);
    songLine = SongLine(report);
    for (const std::string& warning : SongWarnings(song, report)) Warning("make", args.Get("music") + ": " + warning);
#else
    (void)song;
    // Without the player the module is taken as it is, and the report says so in place of the
    // song's details.
    songLine = "not checked (this build has no player)";
#endif
  }

  // Filled only now, after the text has been converted: the spans set below point into picture and
  // copies, so these must not be changed or resized until the copy is built.
  MakeInputs in{stubBytes, patchBytes, std::nullopt, date, args.Has("force")};
  if (args.Has("image")) in.picture = ByteSpan(picture);
  in.fit = fit;
  // The companions become part of the copy only with --embed. Otherwise these fields stay unset
  // and the files are written beside the output.
  if (embed && args.Has("info")) in.embeddedText = ByteSpan(copies.front().bytes);
  if (embed && args.Has("music")) in.embeddedMusic = ByteSpan(copies.back().bytes);
  MakeOutput made;
  // The inputs are checked before the original is patched; the copy is then
  // made again with the check record.
  bool ok = MakeShippedCopy(in, made, error);
  // Running the passes on the original is left until the first build has accepted the stub, the
  // patch and the other inputs. MakeCheck then writes straight into in.check, which the second
  // build reads.
  if (ok && args.Has("original")) {
    if (!MakeCheck(args, in.check, error)) return Fail("make", kExitBadInput, error);
    ok = MakeShippedCopy(in, made, error);
  }
  if (!ok) {
    using Input = MakeOutput::Input;
    // Turns the input that MakeShippedCopy blames into the path the user gave, so the message
    // starts with a file name. When no single input is to blame the string is empty and error
    // stands alone.
    std::string culprit = made.culprit == Input::Stub      ? stub.string()
                          : made.culprit == Input::Patch   ? args.Get("ips")
                          : made.culprit == Input::Picture ? args.Get("image")
                          : made.culprit == Input::Text    ? args.Get("info")
                          : made.culprit == Input::Music   ? args.Get("music")
                                                           : std::string();
    return Fail("make", kExitBadInput, (culprit.empty() ? "" : culprit + ": ") + error);
  }
  if (!WriteFileAtomically(out, made.file, error)) return Fail("make", kExitBadInput, error);
  // With --embed the loop runs over an empty list, so nothing is written beside the copy. The
  // temporary vector lives until the loop ends.
  for (const Copy& c : embed ? std::vector<Copy>{} : copies) {
    // For --info Fix.txt with -o Fix.exe, source and destination are one file. It is left alone if
    // the conversion changed nothing, and is otherwise rewritten in place with the converted text.
    if (SamePath(c.source, c.destination) && !(infoConverted && c.destination.extension() == ".txt"))
      continue;  // already where the program looks, as it is
    if (!WriteFileAtomically(c.destination, c.bytes, error)) return Fail("make", kExitBadInput, error);
    Note("make", "copied " + c.source.string() + " to " + c.destination.string());
  }

  ShippedPatch shipped;
  // The record count is taken from the finished copy, parsed the way check and extract read one.
  ReadShippedPatch(made.file, shipped, error);
  std::printf("made %s: %zu bytes, patch name %s, %s\n", out.string().c_str(), made.file.size(), patchName.c_str(),
              Count(shipped.patch.records.size(), "record", "records").c_str());
  std::printf("%s\n", ReadDateLine(made.file).c_str());
  // Set only when --original was given, so an ordinary copy prints neither line.
  if (in.check) {
    std::printf("made for: %s\n", StampText(in.check->original).c_str());
    std::printf("result: %s\n", StampText(in.check->result).c_str());
  }
  if (!songLine.empty()) std::printf("song: %s\n", songLine.c_str());
  if (embed) {
    // The size is that of the bytes embedded, which for a text means after its conversion and so
    // may differ from the file on disk.
    for (const Copy& c : copies)
      std::printf("embedded: %s, %s\n", c.source.string().c_str(), Count(c.bytes.size(), "byte", "bytes").c_str());
    // The module is the copy's to carry, not the program's: only a large one is worth a word.
    if (in.embeddedMusic && in.embeddedMusic->size() > kEmbeddedMusicWarning)
      Warning("make", args.Get("music") + ": a module of " + Count(in.embeddedMusic->size(), "byte", "bytes") +
                          " makes the copy " + Count(made.file.size(), "byte", "bytes") +
                          " large; above 1 MiB, think of a smaller module or of shipping it beside the copy");
  }
  for (const std::string& note : made.notes) Note("make", note);
  // What the conversion changed is told as a note, what PrepareInfoText put into infoNotes as a
  // warning.
  for (const std::string& note : infoChanges) Note("make", args.Get("info") + ": " + note);
  for (const std::string& note : infoNotes) Warning("make", args.Get("info") + ": " + note);
  // A companion left from an earlier run still counts: the program finds it by name.
  std::error_code ec;
  for (const Companion& c : companions) {
    fs::path stale = out.parent_path() / (patchName + c.extension);
    const bool embedded = embed && args.Has(c.option);
    // A companion just written by this run is not stale, so an option given without --embed is
    // passed over. An embedded part is looked at, because a file beside the copy wins over it. The
    // error_code overload makes a failed lookup count as "no file" instead of throwing.
    if ((embedded || !args.Has(c.option)) && fs::is_regular_file(stale, ec))
      Note("make", stale.string() + " is already beside the output and the program will " +
                       (c.extension == std::string(".txt") ? "show" : "play") + " it" +
                       (embedded ? " instead of the embedded one" : "") +
                       "; delete it if it is not meant for this patch");
  }
  return kExitOk;
}

// Works on the two files in memory and writes only the patch. Its report is taken from the patch
// itself, parsed again after the write.
int RunDiff(const Arguments& args, const Invocation&) {
  std::string error;
  if (!CheckUsage(args, "diff", {"ORIGINAL", "MODIFIED"}, {"out"}, error)) return Fail("diff", kExitBadUsage, error);
  const fs::path out = args.Get("out");
  // Both inputs are tested, since the patch must replace neither ORIGINAL nor MODIFIED.
  for (const std::string& in : args.positional)
    if (SamePath(in, out)) return Fail("diff", kExitBadUsage, "the output " + out.string() + " is also an input");
  Bytes original, modified, patch;
  // The steps run from left to right and the first that fails ends the chain, so the output is
  // written only after both reads and the diff have succeeded.
  if (!ReadWholeFile(args.positional[0], original, error) || !ReadWholeFile(args.positional[1], modified, error) ||
      !DiffIps(original, modified, patch, error) || !WriteFileAtomically(out, patch, error))
    return Fail("diff", kExitBadInput, error);
  IpsPatch parsed;
  ParseIps(patch, 0, parsed, error);
  IpsStats s = Summarise(parsed);
  std::printf("wrote %s: %s, %s written, %s of patch\n", out.string().c_str(),
              Count(parsed.records.size(), "record", "records").c_str(), Count(s.bytesWritten, "byte", "bytes").c_str(),
              Count(patch.size(), "byte", "bytes").c_str());
  // Equal files still give a patch and kExitOk; the note explains why it has no records.
  if (parsed.records.empty()) Note("diff", "the two files are identical; the patch changes nothing");
  return kExitOk;
}

// Takes either a bare IPS patch or a shipped copy and fills the same ShippedPatch for both, so the
// summary at the end serves both kinds. The parts about the image are printed for a copy only.
int RunCheck(const Arguments& args, const Invocation&) {
  std::string error;
  if (!CheckUsage(args, "check", {"the file to check"}, {}, error)) return Fail("check", kExitBadUsage, error);
  const fs::path path = args.positional[0];
  Bytes file;
  if (!ReadWholeFile(path, file, error)) return Fail("check", kExitBadInput, error);
  // The header at the start of the file decides which kind it is; its extension plays no part.
  const bool bare = patch::HasHeader(file);
  ShippedPatch shipped;
  bool ok = bare ? ParseIps(file, 0, shipped.patch, error) : ReadShippedPatch(file, shipped, error);
  // Asked only after reading has failed, to tell a user who passed the bare program what to do
  // instead of showing a parse error.
  if (!ok && !bare && IsPlainProgram(file))
    return Fail("check", kExitBadInput,
                path.string() + " is the plain program without a patch; stubsmith make makes a shipped copy of it");
  if (!ok) return Fail("check", kExitBadInput, path.string() + ": " + error);
  std::printf("%s: %s\n", path.string().c_str(), bare ? "IPS patch" : "shipped copy");
  std::printf("patch name: %s\n", PatchNameOf(path.filename().string()).c_str());
  if (!bare) {
    std::string line = ReadDateLine(ByteSpan(file).first(shipped.imageSize));
    // Skips the first character of the line found. The test for an empty line comes first, so the
    // step past one character stays within the string.
    std::printf("date line: %s\n", line.empty() ? "none found" : line.c_str() + 1);
    // The same number appears twice because the patch begins right where the image ends.
    std::printf("image: %zu bytes, patch at byte %zu\n", shipped.imageSize, shipped.imageSize);
    const std::optional<patch::CheckRecord> check = ReadCheckRecord(ByteSpan(file).first(shipped.imageSize));
    std::printf("made for: %s\n",
                check ? StampText(check->original).c_str() : "not recorded (made without --original)");
    if (check) std::printf("result: %s\n", StampText(check->result).c_str());
    PrintCarried(ByteSpan(file).first(shipped.imageSize));
  }
  size_t signature = 0;
  // A bare patch counts in full. For a copy the length stops before a signature, so with 200 bytes
  // of certificate table after the patch the summary below does not see those 200 bytes.
  const size_t length = bare ? file.size() : UnsignedLength(file, shipped, signature);
  if (signature > 0) std::printf("signature: a certificate table of %zu bytes after the patch\n", signature);
  PrintSummary(shipped.patch, ByteSpan(file).first(length), args.Has("verbose"));
  return kExitOk;
}

// Finds the parts asked for in a shipped copy and writes each to its own file. What is asked for
// is checked in full first, so a missing part is reported before the first write.
int RunExtract(const Arguments& args, const Invocation&) {
  std::string error;
  if (!CheckUsage(args, "extract", {"the shipped copy"}, {}, error)) return Fail("extract", kExitBadUsage, error);
  if (!args.Has("out") && !args.Has("text") && !args.Has("music"))
    return Fail("extract", kExitBadUsage, "give -o for the patch, --text or --music; see stubsmith extract --help");
  std::vector<fs::path> outputs;
  for (const char* o : {"out", "text", "music"}) {
    if (!args.Has(o)) continue;
    // Writing a part over the copy would destroy the file it came from, and for two parts with one
    // name only the later would remain.
    if (SamePath(args.positional[0], args.Get(o)))
      return Fail("extract", kExitBadUsage, "the output is also the input");
    for (const fs::path& other : outputs)
      if (SamePath(other, args.Get(o)))
        return Fail("extract", kExitBadUsage, "two outputs are the same file: " + other.string());
    outputs.push_back(args.Get(o));
  }
  Bytes file;
  ShippedPatch shipped;
  if (!ReadWholeFile(args.positional[0], file, error)) return Fail("extract", kExitBadInput, error);
  if (patch::HasHeader(file))
    return Fail("extract", kExitBadInput, args.positional[0] + ": this is already an IPS patch");
  if (!ReadShippedPatch(file, shipped, error)) return Fail("extract", kExitBadInput, args.positional[0] + ": " + error);
  // Everything is found before anything is written. The patch: from the
  // header on, as make appended it; a signature added after make is no part
  // of it.
  size_t signature = 0;
  const size_t length = UnsignedLength(file, shipped, signature);
  // Searches the image part only, so the bytes of the patch behind it cannot be taken for an
  // embedded text or module.
  const Embedded embedded = ReadEmbedded(ByteSpan(file).first(shipped.imageSize));
  struct Part {
    const char* option;
    std::optional<ByteSpan> bytes;
    const char* what;
  };
  // The spans point into file or what was read from it, so file must stay unchanged until the
  // writes below are done.
  const Part parts[] = {{"out", ByteSpan(file).subspan(shipped.imageSize, length - shipped.imageSize), "patch"},
                        {"text", embedded.text, "text"},
                        {"music", embedded.music, "module"}};
  for (const Part& p : parts)
    if (args.Has(p.option) && !p.bytes)
      return Fail("extract", kExitBadInput,
                  args.positional[0] + " carries no " + p.what + " (it was made without --embed --" +
                      (p.option == std::string("text") ? "info" : "music") + ")");
  for (const Part& p : parts) {
    if (!args.Has(p.option)) continue;
    // bytes can be dereferenced here because the loop above has returned for every requested part
    // without a value.
    if (!WriteFileAtomically(args.Get(p.option), *p.bytes, error)) return Fail("extract", kExitBadInput, error);
    const std::string what =
        p.option == std::string("out") ? Count(shipped.patch.records.size(), "record", "records") : std::string(p.what);
    std::printf("wrote %s: %s, %s\n", args.Get(p.option).c_str(), what.c_str(),
                Count(p.bytes->size(), "byte", "bytes").c_str());
  }
  return kExitOk;
}

}  // namespace stubsmith
