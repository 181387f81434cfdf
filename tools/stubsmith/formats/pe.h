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

// A section table entry, the fields that map it.
struct PeSection {
  uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawPointer = 0;
};

// The headers of a PE image, as every reader of them here needs them: one
// reader for the resource lookup, the signature and the resource writer.
struct PeHeaders {
  uint16_t magic = 0;        // 0x10B PE32, 0x20B PE32+
  size_t optionalStart = 0;  // file offset of the optional header
  size_t sectionTable = 0;   // file offset of the section table
  std::vector<PeSection> sections;
  uint32_t sectionAlignment = 0, fileAlignment = 0, headersSize = 0;
  size_t directoriesAt = 0;     // file offset of the first data directory
  uint32_t directoryCount = 0;  // those the optional header really holds
  uint32_t resourceRva = 0, resourceSize = 0;
};

// The MZ and PE headers and the section table; false with "not a PE file: ..."
// when they are missing, of an unknown kind or cut short.
bool ReadPeHeaders(ByteSpan image, PeHeaders& pe, std::string& error);

// The file offset of rva when count bytes from it lie in one section's raw
// data and inside image.
bool PeRvaToOffset(ByteSpan image, const PeHeaders& pe, uint32_t rva, size_t count, size_t& offset);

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
