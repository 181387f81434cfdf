#include "tools/stubsmith/ship/shipped.h"

#include <algorithm>
#include <cstring>

#include "common/shipped_copy.h"

#include "tools/stubsmith/formats/pe.h"
#include "tools/stubsmith/formats/picture.h"
#include "tools/stubsmith/ship/patch_kinds.h"
#include "tools/stubsmith/ship/verified.h"

namespace stubsmith {
namespace {

// The payload markers of every format, each with its header for messages:
// the locator stops at the first of any.
struct PayloadMarker {
  Bytes bytes;
  const char* header;
};
std::vector<PayloadMarker> PayloadMarkers() {
  std::vector<PayloadMarker> markers;
  for (size_t i = 0; i < PatchKindCount(); ++i) {
    const char* header = PatchKinds()[i]->header;
    Bytes bytes(4, 0);
    bytes.insert(bytes.end(), header, header + std::strlen(header));
    markers.push_back({std::move(bytes), header});
  }
  return markers;
}

constexpr size_t kBitmapHeaderSize = 40;
// 320 * 3 * 224 = 215040 bytes, which with the 40-byte header gives the 215080 that the resource
// must have.
constexpr size_t kPixelBytes = size_t{kPictureWidth} * 3 * kPictureHeight;  // rows of 960 bytes, no padding

// The fields are read first and judged together, with r.ok() covering a resource too short to hold
// them. Height is signed in a bitmap header and negative for top-down rows, so the plain
// comparison with kPictureHeight also rejects a top-down bitmap.
bool CheckResourceHeader(ByteSpan resource, std::string& error) {
  ByteReader r(resource);
  uint32_t headerSize = r.U32le();
  int32_t width = r.I32le(), height = r.I32le();
  uint16_t planes = r.U16le(), bits = r.U16le();
  uint32_t compression = r.U32le();
  if (!r.ok() || resource.size() != kBitmapHeaderSize + kPixelBytes || headerSize != kBitmapHeaderSize ||
      width != kPictureWidth || height != kPictureHeight || planes != 1 || bits != 24 || compression != 0) {
    error = "the stub's picture resource is not a 320 x 224 24-bit bottom-up bitmap of 215080 bytes";
    return false;
  }
  return true;
}

// The text and the module as resources. Neither may hold the marker: the
// program would take it for the start of its patch, and the resource bytes
// are read as they are, so nothing can be changed to break it.
bool EmbedCompanions(const MakeInputs& in, Bytes& image, MakeOutput::Input& culprit, std::string& error) {
  using Input = MakeOutput::Input;
  std::vector<AddedResource> added;
  std::vector<Input> inputs;
  if (in.embeddedText) {
    const ByteSpan text = *in.embeddedText;
    if (auto zero = std::find(text.begin(), text.end(), 0); zero != text.end()) {
      culprit = Input::Text;
      error = "not a text: it holds a zero byte at " + HexOffset(zero - text.begin()) +
              ", and the window would show nothing after it";
      return false;
    }
    added.push_back({kResourceTypeData, shipped::kEmbeddedTextName, text});
    inputs.push_back(Input::Text);
  }
  if (in.embeddedMusic) {
    added.push_back({kResourceTypeData, shipped::kEmbeddedMusicName, *in.embeddedMusic});
    inputs.push_back(Input::Music);
  }
  if (added.empty()) return true;
  std::vector<FileSpan> placed;
  if (!AddResources(image, added, placed, error)) {
    culprit = Input::Stub;
    return false;
  }
  for (const PayloadMarker& marker : PayloadMarkers()) {
    for (size_t at : bytes::FindAll(image, marker.bytes)) {
      for (size_t i = 0; i < placed.size(); ++i) {
        if (at < placed[i].offset || at >= placed[i].offset + placed[i].size) continue;
        culprit = inputs[i];
        error = std::string("holds the bytes 00 00 00 00 \"") + marker.header + "\" at " +
                HexOffset(at - placed[i].offset) +
                ", which the program would take for the start of its patch: it cannot be embedded (ship it "
                "beside the copy, without --embed)";
        return false;
      }
      culprit = Input::Stub;
      error = std::string("the copy holds the marker 00 00 00 00 \"") + marker.header + "\" at " + HexOffset(at);
      return false;
    }
  }
  return true;
}

// A failed lookup of whatever cause counts as "nothing embedded"; its message is dropped. The
// result points into image and copies nothing.
std::optional<ByteSpan> EmbeddedResource(ByteSpan image, const char* name) {
  FileSpan span;
  std::string ignored;
  if (!FindNamedResource(image, kResourceTypeData, name, span, ignored)) return std::nullopt;
  return image.subspan(span.offset, span.size);
}

}  // namespace

Embedded ReadEmbedded(ByteSpan image) {
  return {EmbeddedResource(image, shipped::kEmbeddedTextName), EmbeddedResource(image, shipped::kEmbeddedMusicName)};
}

ByteSpan BeforeEmbedded(ByteSpan image) {
  const Embedded embedded = ReadEmbedded(image);
  size_t end = image.size();
  // Both spans point into image, so subtracting the data pointers gives file offsets. With the
  // text at 9000 and the music at 7000, the first 7000 bytes are returned.
  for (const std::optional<ByteSpan>& part : {embedded.text, embedded.music})
    if (part) end = std::min(end, static_cast<size_t>(part->data() - image.data()));
  return image.first(end);
}

bool WritePicture(Bytes& image, size_t offset, size_t size, ByteSpan pictureFile, const FitChoice& fit,
                  std::vector<std::string>& notes, std::string& error) {
  if (!CheckResourceHeader(ByteSpan(image).subspan(offset, size), error)) return false;
  DecodedPicture decoded;
  if (!DecodePicture(pictureFile, fit.background, decoded, error)) return false;
  std::string note = "picture " + decoded.what;
  Picture shown;
  if (decoded.Width() != kPictureWidth || decoded.Height() != kPictureHeight) {
    std::string how;
    shown = FitPicture(decoded, fit, kPictureWidth, kPictureHeight, how);
    note += " " + how;
  } else {
    shown = decoded.Shown();
    note += decoded.plainBmp ? ", taken as is" : " converted to 24-bit bottom-up";
  }
  if (decoded.transparent) note += "; its transparent pixels show the background colour";
  notes.push_back(note);
  Bytes rows = EncodeBottomUpRows(shown);
  std::copy(rows.begin(), rows.end(), image.begin() + offset + kBitmapHeaderSize);
  return true;
}

bool ReadShippedPicture(ByteSpan image, Picture& out, std::string& error) {
  FileSpan resource;
  if (!FindNamedResource(image, kResourceTypeBitmap, kPictureResourceName, resource, error)) return false;
  // The resource is a BMP file without its 14-byte file header.
  const ByteSpan dib = image.subspan(resource.offset, resource.size);
  ByteReader r(dib);
  const uint32_t headerSize = r.U32le();
  r.Skip(10);
  const uint16_t bits = r.U16le();
  r.Skip(16);
  const uint32_t colours = r.U32le();
  const uint32_t palette = bits <= 8 ? (colours != 0 ? colours : 1u << bits) * 4 : 0;
  Bytes file = {'B', 'M'};
  for (const uint32_t word : {uint32_t(14 + dib.size()), 0u, 14 + headerSize + palette})
    for (int shift = 0; shift < 32; shift += 8) file.push_back(static_cast<uint8_t>(word >> shift));
  file.insert(file.end(), dib.begin(), dib.end());
  BmpInfo info;
  if (!r.ok() || !DecodeBmp(file, out, info, error)) {
    error = "its picture resource is no bitmap the program can show" + (error.empty() ? "" : ": " + error);
    return false;
  }
  return true;
}

bool BreakMarkers(Bytes& image, size_t pixelsFrom, size_t pixelsTo, size_t& nudged, std::string& error) {
  nudged = 0;
  for (const PayloadMarker& m : PayloadMarkers()) {
    for (size_t at : bytes::FindAll(image, m.bytes)) {
      // The last marker byte that is a pixel byte; +1 turns it into a byte
      // that neither marker holds after the byte before it (01 51 42 55 44
      // 49 for "PATCH", 01 43 51 54 32 for "BPS1"), so no new marker appears.
      size_t last = std::min(at + m.bytes.size(), pixelsTo);
      if (last <= std::max(at, pixelsFrom)) {
        error = std::string("the stub itself holds the marker 00 00 00 00 \"") + m.header + "\" at " + HexOffset(at) +
                " (does it already carry a patch?)";
        return false;
      }
      if (image[last - 1] != m.bytes[last - 1 - at]) continue;  // broken by an earlier nudge
      ++image[last - 1];
      ++nudged;
    }
  }
  return true;
}

bool MakeShippedCopy(const MakeInputs& in, MakeOutput& out, std::string& error) {
  using Input = MakeOutput::Input;
  auto fail = [&](Input culprit) {
    out.culprit = culprit;
    return false;
  };
  out.culprit = Input::None;
  std::vector<std::string> warnings;
  if (!KindOrFirst(in.patch).acceptPayload(in.patch, in.force, warnings, error)) return fail(Input::Patch);
  FileSpan resource;
  if (!FindNamedResource(in.stub, kResourceTypeBitmap, kPictureResourceName, resource, error)) return fail(Input::Stub);
  // A shipped copy given as the stub: its own patch would be found first.
  ShippedPatch carried;
  std::string ignored;
  size_t pixels = resource.offset + kBitmapHeaderSize;
  if (ReadShippedPatch(in.stub, carried, ignored) &&
      (carried.imageSize - 4 < pixels || carried.imageSize - 4 >= pixels + kPixelBytes)) {
    error = "the stub already carries a patch (" + Count(carried.patch.records.size(), "record", "records") +
            " from byte " + HexOffset(carried.imageSize) + "); give the plain patcher.exe, not a shipped copy";
    return fail(Input::Stub);
  }
  Bytes image(in.stub.begin(), in.stub.end());
  out.notes.clear();
  // A signature covers the image; the patch appended after it breaks it.
  bool signedStub = false;
  if (!StripSignature(image, signedStub, error)) return fail(Input::Stub);
  if (signedStub)
    out.notes.push_back(
        "the stub was signed: its signature is removed, since the copy changes what it covers; "
        "sign the copy after make");
  if (in.picture && !CheckResourceHeader(ByteSpan(image).subspan(resource.offset, resource.size), error))
    return fail(Input::Stub);
  if (in.picture && !WritePicture(image, resource.offset, resource.size, *in.picture, in.fit, out.notes, error))
    return fail(Input::Picture);
  if (!StampDateLine(image, in.date, error)) return fail(Input::Stub);
  if (in.check && !WriteCheckRecord(image, *in.check, error)) return fail(Input::Stub);
  if (image.size() < 4 || !std::all_of(image.end() - 4, image.end(), [](uint8_t b) { return b == 0; })) {
    error = "the stub does not end with four zero bytes, so the patch would not be found";
    return fail(Input::Stub);
  }
  size_t nudged = 0;
  if (!BreakMarkers(image, pixels, std::min(pixels + kPixelBytes, resource.offset + resource.size), nudged, error))
    return fail(Input::Stub);
  if (nudged > 0)
    out.notes.push_back("the picture held the patch marker: " + Count(nudged, "pixel byte", "pixel bytes") +
                        " changed by 1 so the program finds its patch");
  Input culprit = Input::None;
  if (!EmbedCompanions(in, image, culprit, error)) return fail(culprit);
  for (std::string& w : warnings) out.notes.push_back("patch: " + w);
  image.insert(image.end(), in.patch.begin(), in.patch.end());
  out.file = std::move(image);
  return true;
}

std::optional<size_t> FindPayloadMarker(ByteSpan file) {
  std::optional<size_t> first;
  for (const PayloadMarker& m : PayloadMarkers()) {
    const size_t at = bytes::Searcher(m.bytes).Find(file);
    if (at != bytes::Searcher::kNone && (!first || at < *first)) first = at;
  }
  return first;
}

bool IsPlainProgram(ByteSpan file) {
  FileSpan resource;
  size_t dateAt;
  std::string ignored;
  return !FindPayloadMarker(file) &&
         FindNamedResource(file, kResourceTypeBitmap, kPictureResourceName, resource, ignored) &&
         FindDateLine(file, dateAt, ignored);
}

bool ReadShippedPatch(ByteSpan file, ShippedPatch& out, std::string& error) {
  std::optional<size_t> marker = FindPayloadMarker(file);
  if (!marker) {
    std::string headers;
    for (size_t i = 0; i < PatchKindCount(); ++i)
      headers += std::string(i == 0                      ? ""
                             : i + 1 == PatchKindCount() ? " or "
                                                         : ", ") +
                 "\"" + PatchKinds()[i]->header + "\"";
    error = "no patch found: the file holds no 00 00 00 00 " + headers + " marker";
    return false;
  }
  out.imageSize = *marker + 4;
  return KindOrFirst(file.subspan(out.imageSize)).readPayload(file, out.imageSize, out, error);
}

size_t UnsignedLength(ByteSpan file, const ShippedPatch& shipped, size_t& signature) {
  signature = 0;
  FileSpan table;
  const size_t patchEnd = shipped.patch.after;
  if (!FindSignature(file, table) || table.offset < patchEnd || table.offset > file.size() ||
      file.size() - table.offset != table.size)
    return file.size();
  signature = table.size;
  // The padding: zeros up to the table, but never a truncation size's bytes
  // (three after the terminator, not all zero).
  const bool truncation =
      !shipped.bps && table.offset - patchEnd >= 3 && (file[patchEnd] | file[patchEnd + 1] | file[patchEnd + 2]);
  const size_t floor = std::max(patchEnd + (truncation ? 3 : 0), table.offset >= 7 ? table.offset - 7 : 0);
  size_t end = table.offset;
  while (end > floor && file[end - 1] == 0) --end;
  return end;
}

}  // namespace stubsmith
