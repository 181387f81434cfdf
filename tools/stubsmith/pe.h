// Finding a named resource in a PE image: the file span of its data, so the
// generator can rewrite the bytes in place without relinking or resizing.
#pragma once

#include <string>
#include <string_view>

#include "tools/stubsmith/bytes.h"

namespace stubsmith {

inline constexpr uint32_t kResourceTypeBitmap = 2;  // RT_BITMAP
inline constexpr std::string_view kPictureResourceName = "FORM1_IMAGESHOW1_BRUSH_BMP";

struct FileSpan {
  size_t offset = 0;
  size_t size = 0;
};

// The data of the first language of resource (type, name) as a span of the
// file. Names compare case-insensitively, as the resource loader does. On
// failure returns false and says why in error ("not a PE file: ...", ...).
bool FindNamedResource(ByteSpan image, uint32_t type, std::string_view name, FileSpan& out, std::string& error);

// The certificate table of a signed image, as its security directory names
// it (not checked against the file's size); false when it is not signed.
bool FindSignature(ByteSpan image, FileSpan& table);

// Removes a code signature (the certificate table at the end of the file and
// the header fields naming it). stripped tells whether there was one; fails
// on a table that is not at the end, which no signing tool writes.
bool StripSignature(Bytes& image, bool& stripped, std::string& error);

}  // namespace stubsmith
