// Finding a named resource in a PE image: the file span of its data, so the
// generator can rewrite the bytes in place without relinking or resizing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/shipped_copy.h"
#include "tools/stubsmith/formats/bytes.h"

namespace stubsmith {

inline constexpr uint32_t kResourceTypeBitmap = 2;  // RT_BITMAP
inline constexpr uint32_t kResourceTypeData = shipped::kRcData;
inline constexpr std::string_view kPictureResourceName = shipped::kPictureResourceName;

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

// A resource to add to an image: type, an upper-case ASCII name, the bytes.
struct AddedResource {
  uint32_t type;
  std::string name;
  ByteSpan data;
};

// Adds resources of any size to a PE32 image that ends with its last section
// (and zero padding). The whole resource tree, the old entries and the new,
// is written into a new last section with the new data after it; the old
// data stays where it was, so spans found in the image before stay valid.
// The section ends with at least four zero bytes, as the image must. The
// section table, SizeOfImage, the resource directory and the checksum are
// updated. placed gets the file span of each added resource's data, in order.
bool AddResources(Bytes& image, const std::vector<AddedResource>& added, std::vector<FileSpan>& placed,
                  std::string& error);

}  // namespace stubsmith
