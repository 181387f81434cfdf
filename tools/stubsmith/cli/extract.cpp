// extract: the patch, and the text and module made with --embed, out of a shipped copy.
#include <algorithm>
#include <cstdio>

#include "tools/stubsmith/cli/cli.h"
#include "tools/stubsmith/formats/ips.h"
#include "tools/stubsmith/formats/wording.h"
#include "tools/stubsmith/ship/patch_kinds.h"
#include "tools/stubsmith/ship/shipped.h"

namespace stubsmith {
namespace {

struct Part {
  const char* option;
  std::optional<ByteSpan> bytes;
  const char* what;
};

// The file kind --image writes, from the name's extension.
std::optional<PictureFile> PictureKindOf(const std::string& name) {
  const std::string extension = LowerExtension(name);
  if (extension == ".png") return PictureFile::Png;
  if (extension == ".bmp") return PictureFile::Bmp;
  return std::nullopt;
}

}  // namespace

int RunExtract(const Arguments& args, const Invocation&) {
  std::string error;
  if (!CheckUsage(args, "extract", {"the shipped copy"}, {}, error)) return Fail("extract", kExitBadUsage, error);
  if (!args.Has("out") && !args.Has("text") && !args.Has("music") && !args.Has("image"))
    return Fail("extract", kExitBadUsage,
                "give -o for the patch, --text, --music or --image; see stubsmith extract --help");
  std::optional<PictureFile> pictureKind;
  if (args.Has("image")) {
    pictureKind = PictureKindOf(args.Get("image"));
    if (!pictureKind)
      return Fail("extract", kExitBadUsage,
                  "--image writes a PNG or a BMP file: give a name ending in .png or .bmp, not " + args.Get("image"));
  }
  const std::string& source = args.positional[0];
  std::vector<std::string> outputs;
  for (const char* o : {"out", "text", "music", "image"}) {
    if (!args.Has(o)) continue;
    if (SamePath(source, args.Get(o))) return Fail("extract", kExitBadUsage, "the output is also the input");
    for (const std::string& other : outputs)
      if (SamePath(other, args.Get(o)) || (other == "-" && args.Get(o) == "-"))
        return Fail("extract", kExitBadUsage, "two outputs are the same file: " + OutputName(other));
    outputs.push_back(args.Get(o));
  }
  if (args.Has("out"))
    if (const int code = MayWriteOver("extract", args, args.Get("out"), ("is not " + AnyPatch()).c_str(), IsPatchFile))
      return code;
  Bytes file;
  ShippedPatch shipped;
  if (!ReadWholeFile(source, file, error)) return Fail("extract", kExitBadInput, error);
  if (const PatchKind* kind = KindOf(file))
    return Fail("extract", kExitBadInput, InputName(source) + ": this is already " + kind->APatch());
  if (!ReadShippedPatch(file, shipped, error)) return Fail("extract", kExitBadInput, InputName(source) + ": " + error);
  // Everything is found before anything is written. The patch: from the
  // header on, as make appended it; a signature added after make is no part
  // of it.
  size_t signature = 0;
  const size_t length = UnsignedLength(file, shipped, signature);
  const Embedded embedded = ReadEmbedded(ByteSpan(file).first(shipped.imageSize));
  // The picture as the window shows it, in a file of its own.
  Bytes pictureFile;
  if (pictureKind) {
    Picture picture;
    if (!ReadShippedPicture(ByteSpan(file).first(shipped.imageSize), picture, error))
      return Fail("extract", kExitBadInput, InputName(source) + ": " + error);
    pictureFile = EncodePictureFile(picture, *pictureKind);
    if (pictureFile.empty()) return Fail("extract", kExitBadInput, "the picture could not be encoded");
  }
  // A BPS payload ends where its CRCs do, whatever follows.
  const size_t end = shipped.bps ? shipped.patch.after : length;
  const Part parts[] = {{"out", ByteSpan(file).subspan(shipped.imageSize, end - shipped.imageSize), "patch"},
                        {"text", embedded.text, "text"},
                        {"music", embedded.music, "module"},
                        {"image", ByteSpan(pictureFile), "picture"}};
  for (const Part& p : parts)
    if (args.Has(p.option) && !p.bytes)
      return Fail("extract", kExitBadInput,
                  InputName(source) + " carries no " + p.what + " (it was made without --embed --" +
                      (p.option == std::string("text") ? "info" : "music") + ")");
  // Reports go beside the messages when a part goes to standard output.
  std::FILE* report = std::find(outputs.begin(), outputs.end(), "-") != outputs.end() ? stderr : stdout;
  std::vector<const Part*> todo;
  for (const Part& p : parts) {
    if (!args.Has(p.option)) continue;
    const std::string& name = args.Get(p.option);
    // The text is the copy's Windows-1252 form of the author's, the module
    // the author's own: a file that holds other bytes may be the source
    // itself, so only one that already holds these is left as it is.
    if (p.option != std::string("out") && HoldsAlready(name, *p.bytes)) {
      std::fprintf(report, "%s already holds the %s, %s\n", name.c_str(), p.what,
                   Count(p.bytes->size(), "byte", "bytes").c_str());
      continue;
    }
    if (p.option != std::string("out")) {
      const std::string kind = std::string("does not hold the ") + p.what + " the copy carries";
      if (const int code = MayWriteOver("extract", args, name, kind.c_str(), [](const OutputPlace&) { return false; }))
        return code;
    }
    todo.push_back(&p);
  }
  for (const Part* p : todo) {
    const std::string& name = args.Get(p->option);
    if (!WriteFileAtomically(name, *p->bytes, error)) return Fail("extract", kExitBadInput, error);
    const std::string what =
        p->option == std::string("out")
            ? (shipped.bps ? std::string("BPS patch") : Count(shipped.patch.records.size(), "record", "records"))
        : p->option == std::string("image")
            ? "picture " + std::to_string(kPictureWidth) + " x " + std::to_string(kPictureHeight)
            : std::string(p->what);
    std::fprintf(report, "wrote %s: %s, %s\n", OutputName(name).c_str(), what.c_str(),
                 Count(p->bytes->size(), "byte", "bytes").c_str());
  }
  return kExitOk;
}

}  // namespace stubsmith
