// A stub given to make --stub (or a file given to check): its PE resources,
// its date line, the patch it may carry, and a whole shipped copy made of it,
// plain and with its resources grown.
#include <algorithm>

#include "tests/fixtures/ips/ips_writer.h"
#include "tools/stubsmith/formats/pe.h"
#include "tools/stubsmith/ship/shipped.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace stubsmith;
  const ByteSpan file(data, size);
  std::string error;
  FileSpan resource;
  if (FindNamedResource(file, kResourceTypeBitmap, kPictureResourceName, resource, error) &&
      (resource.offset > size || resource.size > size - resource.offset))
    __builtin_trap();
  ShippedPatch shipped;
  if (ReadShippedPatch(file, shipped, error) && shipped.imageSize > size) __builtin_trap();
  (void)IsPlainProgram(file);
  (void)ReadDateLine(file);
  static const Bytes kPatch = ipsfix::IpsWriter().Plain(1, {0x42}).Patch();
  MakeOutput made;
  if (MakeShippedCopy({file, kPatch, std::nullopt, StampDate{}}, made, error)) {
    // What make writes, the program finds: the patch right after the image.
    if (!ReadShippedPatch(made.file, shipped, error) || shipped.imageSize != size) __builtin_trap();
  }
  // Grown by an embedded text and module: the patch still follows the image,
  // and the resources read back are the bytes given.
  static const Bytes kText = {'h', 'i', '\r', '\n'}, kMusic(3000, 0x11);
  MakeInputs embedding{file, kPatch, std::nullopt, StampDate{}};
  embedding.embeddedText = ByteSpan(kText);
  embedding.embeddedMusic = ByteSpan(kMusic);
  if (MakeShippedCopy(embedding, made, error)) {
    if (!ReadShippedPatch(made.file, shipped, error) || shipped.imageSize != made.file.size() - kPatch.size())
      __builtin_trap();
    const Embedded back = ReadEmbedded(ByteSpan(made.file).first(shipped.imageSize));
    if (!back.text || !back.music || !std::ranges::equal(*back.text, kText) || !std::ranges::equal(*back.music, kMusic))
      __builtin_trap();
  }
  return 0;
}
