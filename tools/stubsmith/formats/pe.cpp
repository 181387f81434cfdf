#include "tools/stubsmith/formats/pe.h"

#include <algorithm>
#include <cctype>

namespace stubsmith {
namespace {

// The directory tables inside .rsrc are at most three levels deep here; the
// entry count is bounded by the reader, so a hostile count just fails.
constexpr uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr uint32_t kNamedEntryFlag = 0x80000000u;

bool NameMatches(ByteSpan rsrc, uint32_t nameOffset, std::string_view wanted) {
  ByteReader r(rsrc, nameOffset);
  uint16_t length = r.U16le();
  if (!r.ok() || length != wanted.size()) return false;
  for (char c : wanted) {
    uint16_t unit = r.U16le();
    if (unit > 0x7F || std::toupper(unit) != std::toupper(static_cast<unsigned char>(c))) return false;
  }
  return r.ok();
}

// Finds the entry of one directory table; any = take the first entry.
bool FindEntry(ByteSpan rsrc, uint32_t table, bool any, uint32_t id, std::string_view name, uint32_t& target) {
  ByteReader r(rsrc, table);
  r.Skip(12);
  uint32_t count = r.U16le() + r.U16le();
  for (uint32_t i = 0; i < count && r.ok(); ++i) {
    uint32_t key = r.U32le();
    uint32_t value = r.U32le();
    if (!r.ok()) return false;
    bool named = key & kNamedEntryFlag;
    bool match = any || (name.empty() ? !named && key == id : named && NameMatches(rsrc, key & ~kNamedEntryFlag, name));
    if (match) {
      target = value;
      return true;
    }
  }
  return false;
}

}  // namespace

namespace {

// The section table at r.
void ReadSections(ByteReader& r, uint16_t count, PeHeaders& pe) {
  for (uint16_t i = 0; i < count && r.ok(); ++i) {
    r.Skip(8);  // name
    PeSection s;
    s.virtualSize = r.U32le();
    s.virtualAddress = r.U32le();
    s.rawSize = r.U32le();
    s.rawPointer = r.U32le();
    r.Skip(16);
    pe.sections.push_back(s);
  }
}

}  // namespace

bool ReadPeHeaders(ByteSpan image, PeHeaders& pe, std::string& error) {
  ByteReader r(image);
  if (r.U16le() != 0x5A4D) {  // "MZ"
    error = "not a PE file: no MZ header";
    return false;
  }
  r.Seek(0x3C);
  uint32_t peOffset = r.U32le();
  r.Seek(peOffset);
  if (!r.ok() || r.U32le() != 0x00004550) {  // "PE\0\0"
    error = "not a PE file: no PE signature";
    return false;
  }
  r.Skip(2);  // machine
  uint16_t sectionCount = r.U16le();
  r.Skip(12);  // time stamp, symbol table, symbol count
  uint16_t optionalSize = r.U16le();
  r.Skip(2);  // characteristics
  pe.optionalStart = r.position();
  pe.magic = r.U16le();
  size_t directories;  // offset of NumberOfRvaAndSizes within the optional header
  if (pe.magic == 0x10B)
    directories = 92;
  else if (pe.magic == 0x20B)
    directories = 108;
  else {
    error = "not a PE file: unknown optional header";
    return false;
  }
  if (!r.ok() || optionalSize < directories + 4 + 3 * 8) {
    error = "not a PE file: optional header too short";
    return false;
  }
  r.Seek(pe.optionalStart + 32);  // the same place in both kinds
  pe.sectionAlignment = r.U32le();
  pe.fileAlignment = r.U32le();
  r.Seek(pe.optionalStart + 60);
  pe.headersSize = r.U32le();
  r.Seek(pe.optionalStart + directories);
  uint32_t directoryCount = r.U32le();
  pe.directoriesAt = pe.optionalStart + directories + 4;
  pe.directoryCount = std::min<uint32_t>(directoryCount, (optionalSize - directories - 4) / 8);
  if (directoryCount > 2) {
    r.Skip(2 * 8);  // export, import
    pe.resourceRva = r.U32le();
    pe.resourceSize = r.U32le();
  }
  pe.sectionTable = pe.optionalStart + optionalSize;
  r.Seek(pe.sectionTable);
  ReadSections(r, sectionCount, pe);
  if (!r.ok()) {
    error = "not a PE file: headers cut short";
    return false;
  }
  return true;
}

bool PeRvaToOffset(ByteSpan image, const PeHeaders& pe, uint32_t rva, size_t count, size_t& offset) {
  for (const PeSection& s : pe.sections) {
    uint64_t start = s.virtualAddress;
    if (rva < start || rva - start + count > s.rawSize) continue;
    // In 64 bits: a 32-bit build's size_t would wrap a pointer near 4 GiB
    // back into the file.
    const uint64_t at = uint64_t{s.rawPointer} + (rva - start);
    if (at > image.size() || count > image.size() - at) return false;
    offset = static_cast<size_t>(at);
    return true;
  }
  return false;
}

bool FindNamedResource(ByteSpan image, uint32_t type, std::string_view name, FileSpan& out, std::string& error) {
  PeHeaders pe;
  if (!ReadPeHeaders(image, pe, error)) return false;
  size_t rsrcOffset;
  if (pe.resourceRva == 0 || pe.resourceSize == 0 ||
      !PeRvaToOffset(image, pe, pe.resourceRva, pe.resourceSize, rsrcOffset)) {
    error = "the PE file has no readable resource section";
    return false;
  }
  ByteSpan rsrc = image.subspan(rsrcOffset, pe.resourceSize);
  uint32_t level = 0;
  const std::string what = "resource " + std::string(name) + " of type " + std::to_string(type);
  if (!FindEntry(rsrc, 0, false, type, {}, level) || !(level & kSubdirectoryFlag) ||
      !FindEntry(rsrc, level & ~kSubdirectoryFlag, false, 0, name, level) || !(level & kSubdirectoryFlag) ||
      !FindEntry(rsrc, level & ~kSubdirectoryFlag, true, 0, {}, level) || (level & kSubdirectoryFlag)) {
    error = "the PE file has no " + what;
    return false;
  }
  ByteReader entry(rsrc, level);
  uint32_t dataRva = entry.U32le();
  uint32_t dataSize = entry.U32le();
  if (!entry.ok() || !PeRvaToOffset(image, pe, dataRva, dataSize, out.offset)) {
    error = "the data of " + what + " lies outside the file";
    return false;
  }
  out.size = dataSize;
  return true;
}

// Code signing appends a certificate table, named by the security directory
// (whose address, unlike the others, is a file offset), and sets the header
// checksum.
namespace {

constexpr uint32_t kSecurityDirectory = 4;
constexpr size_t kChecksumAt = 64;  // within the optional header

// The security directory entry's file offset and what it names; false when
// the image has none or names no table.
bool ReadSecurityEntry(ByteSpan image, PeHeaders& pe, size_t& entry, FileSpan& table) {
  std::string ignored;
  if (!ReadPeHeaders(image, pe, ignored) || pe.directoryCount <= kSecurityDirectory) return false;
  entry = pe.directoriesAt + 8 * kSecurityDirectory;
  ByteReader r(image, entry);
  table.offset = r.U32le();
  table.size = r.U32le();
  return r.ok() && table.size > 0;
}

}  // namespace

bool FindSignature(ByteSpan image, FileSpan& table) {
  PeHeaders pe;
  size_t entry;
  return ReadSecurityEntry(image, pe, entry, table);
}

bool StripSignature(Bytes& image, bool& stripped, std::string& error) {
  stripped = false;
  PeHeaders pe;
  size_t entry;
  FileSpan table;
  if (!ReadSecurityEntry(image, pe, entry, table)) return true;
  if (table.offset > image.size() || image.size() - table.offset != table.size) {
    error = "the stub's signature is not at its end (" + std::to_string(table.size) + " bytes at " +
            HexOffset(table.offset) + " in a file of " + std::to_string(image.size()) +
            "); give the unsigned patcher.exe";
    return false;
  }
  image.resize(table.offset);
  std::fill_n(image.begin() + entry, 8, 0);
  std::fill_n(image.begin() + pe.optionalStart + kChecksumAt, 4, 0);
  stripped = true;
  return true;
}

}  // namespace stubsmith
