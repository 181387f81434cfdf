// check: what a patch or a shipped copy holds, read without changing it.
#include <cstdio>

#include "tools/stubsmith/cli/cli.h"
#include "tools/stubsmith/formats/date_line.h"
#include "tools/stubsmith/formats/ips.h"
#include "tools/stubsmith/formats/pe.h"
#include "tools/stubsmith/formats/picture.h"
#include "tools/stubsmith/formats/wording.h"
#include "tools/stubsmith/ship/bps_file.h"
#include "tools/stubsmith/ship/patch_kinds.h"
#include "tools/stubsmith/ship/shipped.h"
#include "tools/stubsmith/ship/song_check.h"
#include "tools/stubsmith/ship/verified.h"

namespace stubsmith {
namespace {

// file is the data the patch was read from, already cut short of any certificate table by
// RunCheck, because the warnings are drawn from these bytes as well as from the records.
void PrintSummary(const IpsPatch& patch, ByteSpan file, bool verbose) {
  IpsStats s = Summarise(patch);
  std::printf("records: %zu\nbytes written: %llu\nhighest offset: %s\n", patch.records.size(),
              static_cast<unsigned long long>(s.bytesWritten),
              s.writesAnything ? HexOffset(s.highestOffset).c_str() : "none (writes nothing)");
  if (verbose) std::fputs(RecordTable(patch).c_str(), stdout);
  for (const std::string& w : IpsWarnings(file, patch)) Warning("check", w);
}

// What the copy shows and plays wherever it is started: its picture, and the
// text and the module made with --embed.
void PrintCarried(ByteSpan image, const std::string& patchName) {
  FileSpan picture;
  std::string error;
  if (FindNamedResource(image, kResourceTypeBitmap, kPictureResourceName, picture, error)) {
    ByteReader r(image, picture.offset + 4);
    const int32_t width = r.I32le(), height = r.I32le();
    r.Skip(2);
    const uint16_t bits = r.U16le();
    std::printf("picture: %d x %d, %u-bit, %zu bytes\n", width, height < 0 ? -height : height, bits, picture.size);
  } else {
    std::printf("picture: none (%s)\n", error.c_str());
  }
  // The program looks for its companions by its own file name, in the folder
  // it is started from: renamed, it finds other names.
  const Embedded embedded = ReadEmbedded(image);
  if (embedded.text)
    std::printf("text: embedded, %s\n", Count(embedded.text->size(), "byte", "bytes").c_str());
  else
    std::printf(
        "text: not embedded (the program shows %s.txt from the folder it is started in, named after the "
        "copy's own file name, or else its built-in lines)\n",
        patchName.c_str());
  if (!embedded.music) {
    std::printf("music: not embedded (the program plays %s.xm from the folder it is started in, if there is one)\n",
                patchName.c_str());
    return;
  }
  std::string song = Count(embedded.music->size(), "byte", "bytes");
  SongReport report;
  song += CheckSong(*embedded.music, report, error) ? ", \"" + report.title + "\", " + SongLine(report)
                                                    : ", which the player refuses: " + error;
  std::printf("music: embedded, %s\n", song.c_str());
}

// A plain file of a format read where it is, checked whole without reading
// it into memory; given: its name as the user gave it (the folder's copy of
// standard input is piped's).
int CheckPlainFile(const PatchKind& kind, const fs::path& path, const std::string& given,
                   const PipedFile* piped = nullptr) {
  std::string lines, error;
  if (!kind.checkFile(path, nullptr, lines, error))
    return Fail("check", kExitBadInput, piped ? piped->Shown(error) : error);
  std::printf("%s: %s patch\npatch name: %s\n", InputName(given).c_str(), kind.name,
              PatchNameOf(tools::FileNameOf(given)).c_str());
  std::fputs(lines.c_str(), stdout);
  return kExitOk;
}

}  // namespace

int RunCheck(const Arguments& args, const Invocation&) {
  std::string error;
  if (!CheckUsage(args, "check", {"the file to check"}, {}, error)) return Fail("check", kExitBadUsage, error);
  const std::string path = args.positional[0];
  if (const PatchKind* kind = FileReadWhereItIs(tools::PathOf(path)))
    return CheckPlainFile(*kind, tools::PathOf(path), path);
  Bytes file;
  if (tools::IsStandardStream(path)) {
    // Read once: a patch read where it is is then checked from a file of
    // its own.
    PipedFile piped;
    if (!piped.Read(error)) return Fail("check", kExitBadInput, error);
    if (const PatchKind* kind = piped.Kind())
      return piped.Keep(std::string("patch") + kind->extension, error)
                 ? CheckPlainFile(*kind, tools::PathOf(piped.Path()), path, &piped)
                 : Fail("check", kExitBadInput, error);
    file = piped.Contents();
  } else if (!ReadWholeFile(path, file, error)) {
    return Fail("check", kExitBadInput, error);
  }
  const bool bare = patch::HasHeader(file);
  ShippedPatch shipped;
  bool ok = bare ? ParseIps(file, 0, shipped.patch, error) : ReadShippedPatch(file, shipped, error);
  if (!ok && !bare && IsPlainProgram(file))
    return Fail("check", kExitBadInput,
                InputName(path) + " is the plain program without a patch; stubsmith make makes a shipped copy of it");
  if (!ok) return Fail("check", kExitBadInput, InputName(path) + ": " + error);
  std::printf("%s: %s\n", InputName(path).c_str(),
              bare          ? "IPS patch"
              : shipped.bps ? "shipped copy (BPS patch)"
                            : "shipped copy");
  std::printf("patch name: %s\n", PatchNameOf(tools::FileNameOf(path)).c_str());
  if (!bare) {
    std::string line = ReadDateLine(BeforeEmbedded(ByteSpan(file).first(shipped.imageSize)));
    std::printf("date line: %s\n", line.empty() ? "none found" : line.c_str() + 1);
    std::printf("image: %zu bytes, patch at byte %zu\n", shipped.imageSize, shipped.imageSize);
    const std::optional<patch::CheckRecord> check = ReadCheckRecord(ByteSpan(file).first(shipped.imageSize));
    if (!shipped.bps)
      std::printf("made for: %s\n",
                  check ? StampText(check->original).c_str() : "not recorded (made without --original)");
    if (check && !shipped.bps) std::printf("result: %s\n", StampText(check->result).c_str());
    PrintCarried(ByteSpan(file).first(shipped.imageSize), PatchNameOf(tools::FileNameOf(path)));
  }
  size_t signature = 0;
  const size_t length = bare ? file.size() : UnsignedLength(file, shipped, signature);
  if (signature > 0) std::printf("signature: a certificate table of %zu bytes after the patch\n", signature);
  if (shipped.bps) {
    std::printf("patch: %s\n", Count(shipped.patch.after - shipped.imageSize, "byte", "bytes").c_str());
    std::fputs(BpsLines(shipped.layout).c_str(), stdout);
    return kExitOk;
  }
  PrintSummary(shipped.patch, ByteSpan(file).first(length), args.Has("verbose"));
  return kExitOk;
}

}  // namespace stubsmith
