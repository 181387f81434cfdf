/*
 * Joins a stub image and an IPS patch into one file and finds the patch in such a file again.
 * MakeShippedCopy checks its inputs, edits a private copy of the stub in place, breaks markers
 * that the pixels happen to form, and appends the patch last. ReadShippedPatch parses from the
 * first marker in the file, which is why the image part has to be free of markers before the patch
 * is appended.
 */
#include "tools/stubsmith/shipped.h"

#include <algorithm>

#include "tools/stubsmith/bmp.h"
#include "tools/stubsmith/pe.h"

namespace stubsmith {
namespace {

constexpr size_t kBitmapHeaderSize = 40;
constexpr size_t kPixelBytes = size_t{kPictureWidth} * 3 * kPictureHeight;  // rows of 960 bytes, no padding

// A positive height stands for bottom-up rows, so a top-down bitmap fails the height comparison.
// The exact size test lets WritePicture copy a full set of rows without a bounds check of its own.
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

}  // namespace

// Cuts at the last dot: "game.v2.exe" gives "game.v2", ".ips" gives an empty name, and a name
// without a dot comes back whole. It expects a bare file name, as a dot in a folder's name would
// count too.
std::string PatchNameOf(const std::string& fileName) {
  size_t dot = fileName.rfind('.');
  return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// Gives the start of the marker's four zeros, not of "PATCH". With zeros at 100 to 104 and "PATCH"
// at 105, the result is 101, since the letters must follow the fourth zero directly.
std::optional<size_t> FindMarker(ByteSpan file) {
  auto hit = std::search(file.begin(), file.end(), std::begin(kMarker), std::end(kMarker));
  if (hit == file.end()) return std::nullopt;
  return static_cast<size_t>(hit - file.begin());
}

bool WritePicture(Bytes& image, size_t offset, size_t size, ByteSpan bmpFile, std::vector<std::string>& notes,
                  std::string& error) {
  if (!CheckResourceHeader(ByteSpan(image).subspan(offset, size), error)) return false;
  Picture picture;
  BmpInfo info;
  if (!DecodeBmp(bmpFile, picture, info, error)) return false;
  // Worded before any scaling, so the note gives the size and depth of the file as supplied.
  std::string what = std::to_string(picture.width) + " x " + std::to_string(picture.height) + ", " +
                     std::to_string(info.bitsPerPixel) + "-bit" + (info.topDown ? " top-down" : "");
  if (picture.width != kPictureWidth || picture.height != kPictureHeight) {
    picture = ScalePicture(picture, kPictureWidth, kPictureHeight);
    notes.push_back("picture " + what + " scaled to 320 x 224");
  } else if (info.bitsPerPixel != 24 || info.topDown) {
    notes.push_back("picture " + what + " converted to 24-bit bottom-up");
  } else {
    notes.push_back("picture 320 x 224, 24-bit, taken as is");
  }
  Bytes rows = EncodeBottomUpRows(picture);
  // The picture is 320 x 224 by now, scaled or not, so its rows replace the old pixels and the
  // header before them stays.
  std::copy(rows.begin(), rows.end(), image.begin() + offset + kBitmapHeaderSize);
  return true;
}

bool BreakMarkers(Bytes& image, size_t pixelsFrom, size_t pixelsTo, size_t& nudged, std::string& error) {
  nudged = 0;
  ByteSpan marker(kMarker, sizeof kMarker);
  for (size_t at : FindAll(image, marker)) {
    // The last marker byte that is a pixel byte; +1 turns any marker byte into
    // one that occurs in no marker (01 51 42 55 44 49), so no new one appears.
    size_t last = std::min(at + sizeof kMarker, pixelsTo);
    // Holds when the marker and the pixel range share no byte. If they overlap only in part, the
    // last shared byte is changed: for a marker at 1000 and pixels ending at 1006, that is the "A"
    // at 1005, which becomes "B".
    if (last <= std::max(at, pixelsFrom)) {
      error = "the stub itself holds the marker 00 00 00 00 \"PATCH\" at " + HexOffset(at) +
              " (does it already carry a patch?)";
      return false;
    }
    if (image[last - 1] != kMarker[last - 1 - at]) continue;  // broken by an earlier nudge
    ++image[last - 1];
    ++nudged;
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
  IpsPatch patch;
  if (!ParseIps(in.patch, 0, patch, error)) return fail(Input::Patch);
  FileSpan resource;
  if (!FindNamedResource(in.stub, kResourceTypeBitmap, kPictureResourceName, resource, error))
    return fail(Input::Stub);
  // A shipped copy given as the stub: its own patch would be found first.
  ShippedPatch carried;
  std::string ignored;
  size_t pixels = resource.offset + kBitmapHeaderSize;
  // A marker that starts within the pixels does not count as a carried patch here, because it may
  // be plain picture data; BreakMarkers handles it later.
  if (ReadShippedPatch(in.stub, carried, ignored) &&
      (carried.imageSize - 4 < pixels || carried.imageSize - 4 >= pixels + kPixelBytes)) {
    error = "the stub already carries a patch (" + std::to_string(carried.patch.records.size()) +
            " record(s) from byte " + HexOffset(carried.imageSize) +
            "); give the plain patcher.exe, not a shipped copy";
    return fail(Input::Stub);
  }
  Bytes image(in.stub.begin(), in.stub.end());
  out.notes.clear();
  // Checked ahead of WritePicture so that a wrong resource is blamed on the stub, leaving only the
  // picture file's own errors for the next step.
  if (in.picture && !CheckResourceHeader(ByteSpan(image).subspan(resource.offset, resource.size), error))
    return fail(Input::Stub);
  if (in.picture && !WritePicture(image, resource.offset, resource.size, *in.picture, out.notes, error))
    return fail(Input::Picture);
  if (!StampDateLine(image, in.date, error)) return fail(Input::Stub);
  // The appended patch starts with "PATCH", and these four zeros in front of it complete the
  // marker. The size test keeps end() - 4 inside the buffer.
  if (image.size() < 4 || !std::all_of(image.end() - 4, image.end(), [](uint8_t b) { return b == 0; })) {
    error = "the stub does not end with four zero bytes, so the patch would not be found";
    return fail(Input::Stub);
  }
  size_t nudged = 0;
  // Comes after the picture and date line are written, so that markers they create are found, and
  // before the patch is appended, whose own marker must stay whole.
  if (!BreakMarkers(image, pixels, std::min(pixels + kPixelBytes, resource.offset + resource.size), nudged, error))
    return fail(Input::Stub);
  if (nudged > 0)
    out.notes.push_back("the picture held the patch marker: " + std::to_string(nudged) +
                        " pixel byte(s) changed by 1 so the program finds its patch");
  for (std::string& w : IpsWarnings(in.patch, patch)) out.notes.push_back("patch: " + w);
  image.insert(image.end(), in.patch.begin(), in.patch.end());
  out.file = std::move(image);
  return true;
}

bool ReadShippedPatch(ByteSpan file, ShippedPatch& out, std::string& error) {
  std::optional<size_t> marker = FindMarker(file);
  if (!marker) {
    error = "no patch found: the file holds no 00 00 00 00 \"PATCH\" marker";
    return false;
  }
  // Skips the marker's four zeros, which belong to the image, so that parsing starts at the
  // "PATCH" header.
  out.imageSize = *marker + 4;
  return ParseIps(file, out.imageSize, out.patch, error);
}

}  // namespace stubsmith
