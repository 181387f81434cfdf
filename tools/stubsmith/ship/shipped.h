// Shipped copies: the stub with its picture and date line rewritten in place
// and an IPS patch appended; and reading the patch back out of one.
#pragma once

#include <optional>
#include <string>

#include "patch/bps/bps_format.h"
#include "patch/file_check.h"
#include "tools/stubsmith/formats/bytes.h"
#include "tools/stubsmith/formats/date_line.h"
#include "tools/stubsmith/formats/ips.h"
#include "tools/stubsmith/formats/picture.h"

namespace stubsmith {

using shipped::PatchNameOf;

struct MakeInputs {
  ByteSpan stub;
  ByteSpan patch;
  std::optional<ByteSpan> picture;  // a PNG, JPEG, GIF or BMP file
  StampDate date;
  // Ship a patch whose list the program ends early (a record at 0x454F46)
  // all the same.
  bool force = false;
  std::optional<patch::CheckRecord> check = std::nullopt;  // a verified copy's FILECHECK record
  FitChoice fit = {};                                      // how a picture of another size fills the window
  // A copy that travels alone: the information text (as shown) and the module
  // as resources, instead of companion files.
  std::optional<ByteSpan> embeddedText = std::nullopt;
  std::optional<ByteSpan> embeddedMusic = std::nullopt;
};

struct MakeOutput {
  Bytes file;
  std::vector<std::string> notes;  // what was done to the picture, and patch warnings
  // On failure: the input the error is about, so the caller can name its file.
  enum class Input { None, Stub, Patch, Picture, Text, Music } culprit = Input::None;
};

// Validates everything before producing anything: the patch must be a whole
// IPS file or a whole BPS file (checked through its patch CRC) for files up
// to 4 GiB - 1 byte, the stub a PE image with the picture resource, one date line,
// four zero bytes at its end and no marker of its own.
bool MakeShippedCopy(const MakeInputs& in, MakeOutput& out, std::string& error);

// The text and the module a copy carries as resources (empty when none).
struct Embedded {
  std::optional<ByteSpan> text, music;
};
Embedded ReadEmbedded(ByteSpan image);

// The image up to what make embedded into it (all of it when nothing is):
// where the stub's own fields lie, so that an embedded text that quotes one
// of them is never taken for it.
ByteSpan BeforeEmbedded(ByteSpan image);

// The appended patch of a shipped copy, as the program would read it: IPS
// records, or a BPS payload, which ends where its CRCs do (patch.after is
// then one past them, as it is one past an IPS terminator).
struct ShippedPatch {
  size_t imageSize = 0;  // bytes before the patch header
  IpsPatch patch;
  bool bps = false;
  patch::bps::Layout layout;  // the BPS payload's, as CheckPatch read it
};

// Where the first payload marker of either format starts.
std::optional<size_t> FindPayloadMarker(ByteSpan file);
bool ReadShippedPatch(ByteSpan file, ShippedPatch& out, std::string& error);

// A copy signed after make ends with the signing tool's padding (fewer than
// 8 zero bytes) and the certificate table. The length of the copy without
// them, which is file.size() for a copy that is not signed; signature gets
// the table's size (0 when none).
size_t UnsignedLength(ByteSpan file, const ShippedPatch& shipped, size_t& signature);

// A patcher.exe as the build makes it: the picture resource and one date
// line, and no patch.
bool IsPlainProgram(ByteSpan file);

// Writes picture (any size, fitted as fit says) into the resource bytes of
// image at span, which must be a 320 x 224 24-bit BITMAPINFOHEADER bitmap.
bool WritePicture(Bytes& image, size_t offset, size_t size, ByteSpan pictureFile, const FitChoice& fit,
                  std::vector<std::string>& notes, std::string& error);

// The picture a copy (or a plain program) shows, from its resource.
bool ReadShippedPicture(ByteSpan image, Picture& out, std::string& error);

// Changes one pixel byte by 1 wherever pixel data forms the marker (the
// program would take it for the start of its patch). Returns how many bytes
// were changed; false when a marker lies outside [pixelsFrom, pixelsTo).
bool BreakMarkers(Bytes& image, size_t pixelsFrom, size_t pixelsTo, size_t& nudged, std::string& error);

}  // namespace stubsmith
