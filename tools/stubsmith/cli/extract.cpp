// extract: the patch, and the text and module made with --embed, out of a shipped copy.
#include <cstdio>

#include "tools/stubsmith/cli/cli.h"
#include "tools/stubsmith/formats/ips.h"
#include "tools/stubsmith/formats/wording.h"
#include "tools/stubsmith/ship/shipped.h"

namespace stubsmith {

// Takes a shipped copy apart again into up to three files: the patch, the text and the module. The
// command line is settled first, then the whole copy is read and its parts are located as spans,
// and only then does writing begin. The buffer holding the copy must therefore live, unchanged,
// until the last part is written.
int RunExtract(const Arguments& args, const Invocation&) {
  std::string error;
  if (!CheckUsage(args, "extract", {"the shipped copy"}, {}, error)) return Fail("extract", kExitBadUsage, error);
  if (!args.Has("out") && !args.Has("text") && !args.Has("music"))
    return Fail("extract", kExitBadUsage, "give -o for the patch, --text or --music; see stubsmith extract --help");
  std::vector<fs::path> outputs;
  // Each output is compared with the input and with the outputs accepted before it. It joins the
  // list only after that, or it would match itself.
  for (const char* o : {"out", "text", "music"}) {
    if (!args.Has(o)) continue;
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
  // A bare IPS patch gets its own message here, before ReadShippedPatch looks for a patch inside a
  // program.
  if (patch::HasHeader(file))
    return Fail("extract", kExitBadInput, args.positional[0] + ": this is already an IPS patch");
  if (!ReadShippedPatch(file, shipped, error)) return Fail("extract", kExitBadInput, args.positional[0] + ": " + error);
  // Everything is found before anything is written. The patch: from the
  // header on, as make appended it; a signature added after make is no part
  // of it.
  size_t signature = 0;
  // Length is where the patch ends. With an image of 1000 bytes, a length of 1300 and a file of
  // 1500, --out gets the 300 bytes from 1000 on and the last 200 stay out.
  const size_t length = UnsignedLength(file, shipped, signature);
  const Embedded embedded = ReadEmbedded(ByteSpan(file).first(shipped.imageSize));
  struct Part {
    const char* option;
    // Empty when the copy does not carry this part. The patch entry is always set, because
    // ReadShippedPatch has succeeded by then.
    std::optional<ByteSpan> bytes;
    const char* what;
  };
  const Part parts[] = {{"out", ByteSpan(file).subspan(shipped.imageSize, length - shipped.imageSize), "patch"},
                        {"text", embedded.text, "text"},
                        {"music", embedded.music, "module"}};
  // A separate pass over all parts, so that asking for a missing module fails before the patch or
  // the text has been written.
  for (const Part& p : parts)
    if (args.Has(p.option) && !p.bytes)
      return Fail("extract", kExitBadInput,
                  args.positional[0] + " carries no " + p.what + " (it was made without --embed --" +
                      (p.option == std::string("text") ? "info" : "music") + ")");
  for (const Part& p : parts) {
    if (!args.Has(p.option)) continue;
    if (!WriteFileAtomically(args.Get(p.option), *p.bytes, error)) return Fail("extract", kExitBadInput, error);
    // The option is a C string, so it is compared through std::string; a plain == would compare
    // addresses. For the patch the record count says more than the word "patch".
    const std::string what =
        p.option == std::string("out") ? Count(shipped.patch.records.size(), "record", "records") : std::string(p.what);
    std::printf("wrote %s: %s, %s\n", args.Get(p.option).c_str(), what.c_str(),
                Count(p.bytes->size(), "byte", "bytes").c_str());
  }
  return kExitOk;
}

}  // namespace stubsmith
