// Shipped copies: the stub with its picture and date line rewritten in place
// and an IPS patch appended; and reading the patch back out of one.
#pragma once

#include <optional>
#include <string>

#include "tools/stubsmith/bytes.h"
#include "tools/stubsmith/date_line.h"
#include "tools/stubsmith/ips.h"

namespace stubsmith {

// 00 00 00 00 "PATCH": the end of the image and the patch header.
inline constexpr uint8_t kMarker[9] = {0, 0, 0, 0, 0x50, 0x41, 0x54, 0x43, 0x48};

// The patch name the program derives from its own file name: the name with
// everything from its last "." cut off ("a.b.exe" gives "a.b", ".exe" gives "").
std::string PatchNameOf(const std::string& fileName);

// Position of the first marker (as the program's locator finds it).
std::optional<size_t> FindMarker(ByteSpan file);

struct MakeInputs {
  ByteSpan stub;
  ByteSpan patch;
  std::optional<ByteSpan> picture;  // a BMP file
  StampDate date;
};

struct MakeOutput {
  Bytes file;
  std::vector<std::string> notes;  // what was done to the picture, and patch warnings
  // On failure: the input the error is about, so the caller can name its file.
  enum class Input { None, Stub, Patch, Picture } culprit = Input::None;
};

// Validates everything before producing anything: the patch must be a whole
// IPS file, the stub a PE image with the picture resource, one date line,
// four zero bytes at its end and no marker of its own.
bool MakeShippedCopy(const MakeInputs& in, MakeOutput& out, std::string& error);

// The appended patch of a shipped copy, as the program would read it.
struct ShippedPatch {
  size_t imageSize = 0;  // bytes before the patch header
  IpsPatch patch;
};
bool ReadShippedPatch(ByteSpan file, ShippedPatch& out, std::string& error);

// Writes picture (any size) into the resource bytes of image at span, which
// must be a 320 x 224 24-bit BITMAPINFOHEADER bitmap.
bool WritePicture(Bytes& image, size_t offset, size_t size, ByteSpan bmpFile, std::vector<std::string>& notes,
                  std::string& error);

// Changes one pixel byte by 1 wherever pixel data forms the marker (the
// program would take it for the start of its patch). Returns how many bytes
// were changed; false when a marker lies outside [pixelsFrom, pixelsTo).
bool BreakMarkers(Bytes& image, size_t pixelsFrom, size_t pixelsTo, size_t& nudged, std::string& error);

}  // namespace stubsmith
