// Growing the resources of a PE image: the resource tree is read whole, the
// new entries are merged in, and the tree is written again into a section of
// its own at the end of the image. Growing .rsrc in place would move every
// section after it (and their relocations); a new last section moves nothing.
#include <algorithm>
#include <map>

#include "tools/stubsmith/formats/pe.h"

namespace stubsmith {
namespace {

constexpr uint32_t kHighBit = 0x80000000u;
constexpr size_t kSectionHeaderSize = 40;
// Far more than any program holds; bounds what a hostile tree that shares its
// subtables could make the reader walk.
constexpr size_t kMaxLeaves = 4096;

// A directory entry's key: a name (upper case, as the loader compares it) or
// a number. Named entries come first, each group in ascending order, as the
// loader's binary search expects.
struct Key {
  bool named = false;
  uint32_t id = 0;
  std::u16string name;
  bool operator<(const Key& o) const {
    if (named != o.named) return named;
    return named ? name < o.name : id < o.id;
  }
};

struct DataEntry {
  uint32_t rva, size, codepage;
};

using Tree = std::map<Key, std::map<Key, std::map<uint32_t, DataEntry>>>;

// What the writer needs of the image beyond its headers.
struct Headers {
  PeHeaders pe;
  uint32_t imageEnd = 0;  // highest VirtualAddress + size of any section
  size_t rawEnd = 0;      // end of the last section's raw data in the file
  size_t firstRaw = 0;    // start of the first section's raw data
};

uint32_t AlignUp(uint64_t value, uint32_t alignment) {
  return static_cast<uint32_t>((value + alignment - 1) / alignment * alignment);
}

bool ReadLayout(ByteSpan image, Headers& h, std::string& error) {
  std::string ignored;
  if (!ReadPeHeaders(image, h.pe, ignored) || h.pe.magic != 0x10B || h.pe.directoryCount < 3) {
    error = "not a 32-bit PE image with a resource directory";
    return false;
  }
  const auto powerOfTwo = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
  if (!powerOfTwo(h.pe.fileAlignment) || !powerOfTwo(h.pe.sectionAlignment) || h.pe.fileAlignment > 0x10000) {
    error = "the PE image has an odd file or section alignment";
    return false;
  }
  h.firstRaw = image.size();
  for (const PeSection& s : h.pe.sections) {
    // As the loader maps it: VirtualSize, or the raw size where that is 0.
    const uint32_t mapped = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
    h.imageEnd = std::max(h.imageEnd, AlignUp(uint64_t{s.virtualAddress} + mapped, h.pe.sectionAlignment));
    if (s.rawSize == 0) continue;
    // In 64 bits: a 32-bit build's size_t would wrap an end past 4 GiB back into the file.
    const uint64_t end = uint64_t{s.rawPointer} + s.rawSize;
    if (end > image.size()) {
      error = "the PE image's section table is cut short or points past the file";
      return false;
    }
    h.rawEnd = std::max(h.rawEnd, static_cast<size_t>(end));
    h.firstRaw = std::min<size_t>(h.firstRaw, s.rawPointer);
  }
  return true;
}

// The file bytes of the resource tree, for reading it.
bool TreeBytes(ByteSpan image, const Headers& h, ByteSpan& tree) {
  size_t at;
  if (!PeRvaToOffset(image, h.pe, h.pe.resourceRva, h.pe.resourceSize, at)) return false;
  tree = image.subspan(at, h.pe.resourceSize);
  return true;
}

bool ReadKey(ByteSpan tree, uint32_t raw, Key& key) {
  key.named = raw & kHighBit;
  if (!key.named) {
    key.id = raw;
    return true;
  }
  ByteReader r(tree, raw & ~kHighBit);
  const uint16_t length = r.U16le();
  key.name.clear();
  for (uint16_t i = 0; i < length && r.ok(); ++i) key.name.push_back(static_cast<char16_t>(r.U16le()));
  return r.ok();
}

// Walks one table: depth 0 types, 1 names, 2 languages, whose entries lead
// to the data entries.
bool ReadTable(ByteSpan tree, uint32_t offset, int depth, Key path[2], Tree& out, size_t& leaves) {
  ByteReader r(tree, offset);
  r.Skip(12);
  const uint32_t count = uint32_t{r.U16le()} + r.U16le();
  for (uint32_t i = 0; i < count; ++i) {
    Key key;
    const uint32_t raw = r.U32le(), target = r.U32le();
    if (!r.ok() || !ReadKey(tree, raw, key)) return false;
    const bool subtable = target & kHighBit;
    if (depth < 2) {
      path[depth] = key;
      if (!subtable || !ReadTable(tree, target & ~kHighBit, depth + 1, path, out, leaves)) return false;
      continue;
    }
    ByteReader data(tree, target);
    DataEntry entry{data.U32le(), data.U32le(), data.U32le()};
    if (subtable || key.named || !data.ok() || ++leaves > kMaxLeaves) return false;
    out[path[0]][path[1]][key.id] = entry;
  }
  return r.ok();
}

void PutTableHeader(Bytes& out, size_t named, size_t numbered) {
  PutU32le(out, 0);  // characteristics
  PutU32le(out, 0);  // time stamp
  PutU32le(out, 0);  // version
  PutU16le(out, static_cast<uint32_t>(named));
  PutU16le(out, static_cast<uint32_t>(numbered));
}

void SetU32(Bytes& out, size_t at, uint32_t v) { bytes::StoreU32le(&out[at], v); }

// The tree as the loader reads it: all directory tables first, then the
// names, then the data entries.
Bytes WriteTree(const Tree& tree) {
  Bytes out;
  struct Pending {
    size_t at;  // the entry's key field
    const Key* key;
  };
  std::vector<Pending> names;
  std::vector<std::pair<size_t, const DataEntry*>> leaves;  // each language entry's target field
  // One table of the keys of map; returns where its entries start.
  auto entries = [&](const auto& map) {
    size_t named = 0;
    for (const auto& [key, value] : map) named += key.named;
    PutTableHeader(out, named, map.size() - named);
    size_t first = out.size();
    for (const auto& [key, value] : map) {
      if (key.named) names.push_back({out.size(), &key});
      PutU32le(out, key.named ? 0 : key.id);
      PutU32le(out, 0);
    }
    return first;
  };
  size_t typeEntries = entries(tree);
  size_t t = 0;
  for (const auto& [type, byName] : tree) {
    SetU32(out, typeEntries + 8 * t++ + 4, static_cast<uint32_t>(out.size()) | kHighBit);
    size_t nameEntries = entries(byName);
    size_t n = 0;
    for (const auto& [name, byLanguage] : byName) {
      SetU32(out, nameEntries + 8 * n++ + 4, static_cast<uint32_t>(out.size()) | kHighBit);
      PutTableHeader(out, 0, byLanguage.size());
      for (const auto& [language, entry] : byLanguage) {
        PutU32le(out, language);
        leaves.push_back({out.size(), &entry});
        PutU32le(out, 0);
      }
    }
  }
  for (const Pending& p : names) {
    SetU32(out, p.at, static_cast<uint32_t>(out.size()) | kHighBit);
    PutU16le(out, static_cast<uint32_t>(p.key->name.size()));
    for (char16_t c : p.key->name) PutU16le(out, c);
  }
  while (out.size() % 4) out.push_back(0);
  for (const auto& [at, entry] : leaves) {
    SetU32(out, at, static_cast<uint32_t>(out.size()));
    PutU32le(out, entry->rva);
    PutU32le(out, entry->size);
    PutU32le(out, entry->codepage);
    PutU32le(out, 0);
  }
  return out;
}

// The image checksum: 16-bit words summed with the carry folded back, the
// checksum field itself left out, plus the file's length.
uint32_t ImageChecksum(ByteSpan image, size_t field) {
  uint64_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2) {
    if (i == field || i == field + 2) continue;
    sum += image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + image.size());
}

// A free section header after the table, and nothing after the last section
// (the four zero bytes aside): the new section goes in without moving anything.
bool CheckRoom(ByteSpan image, const Headers& h, size_t header, std::string& error) {
  if (header + kSectionHeaderSize > std::min<size_t>(h.pe.headersSize, h.firstRaw) ||
      !std::all_of(image.begin() + header, image.begin() + header + kSectionHeaderSize,
                   [](uint8_t b) { return b == 0; })) {
    error = "the PE headers have no room for one more section";
    return false;
  }
  if (!std::all_of(image.begin() + h.rawEnd, image.end(), [](uint8_t b) { return b == 0; })) {
    error = "the PE image has data after its last section";
    return false;
  }
  return true;
}

// The new section at rva: the whole tree with the added entries, the data
// after it, 8-byte aligned, and zeros to the file alignment (the image ends
// with zeros). placed gets each datum's offset in the section; contentSize
// what the section holds before that padding.
bool BuildSection(Tree& tree, const std::vector<AddedResource>& added, uint32_t rva, const Headers& h, Bytes& section,
                  std::vector<FileSpan>& placed, uint32_t& contentSize, std::string& error) {
  for (const AddedResource& a : added) {
    Key type{false, a.type, {}}, name{true, 0, std::u16string(a.name.begin(), a.name.end())};
    if (tree.count(type) && tree[type].count(name)) {
      error = "the PE image already holds a resource " + a.name;
      return false;
    }
    tree[type][name][0x409] = {0, static_cast<uint32_t>(a.data.size()), 0};  // US English, as the others
  }
  // The tree is sized first with placeholder addresses, which do not change its size.
  size_t dataAt = AlignUp(WriteTree(tree).size(), 8);
  placed.clear();
  for (const AddedResource& a : added) {
    Key type{false, a.type, {}}, name{true, 0, std::u16string(a.name.begin(), a.name.end())};
    tree[type][name][0x409].rva = rva + static_cast<uint32_t>(dataAt);
    placed.push_back({dataAt, a.data.size()});
    dataAt = AlignUp(dataAt + a.data.size(), 8);
  }
  section = WriteTree(tree);
  contentSize = static_cast<uint32_t>(placed.empty() ? section.size() : placed.back().offset + placed.back().size);
  section.resize(AlignUp(uint64_t{contentSize} + 4, h.pe.fileAlignment), 0);
  for (size_t i = 0; i < added.size(); ++i)
    std::copy(added[i].data.begin(), added[i].data.end(), section.begin() + placed[i].offset);
  if (uint64_t{rva} + section.size() + h.pe.sectionAlignment > 0x80000000u) {
    error = "the resources are too large for a 32-bit image";
    return false;
  }
  return true;
}

// The section appended at the file alignment, its header written into the
// free slot, and the headers that name the image's size and resources updated.
void AppendSection(Bytes& image, const Headers& h, size_t header, const Bytes& section, uint32_t contentSize,
                   uint32_t rva, std::vector<FileSpan>& placed) {
  const size_t rawPointer = AlignUp(h.rawEnd, h.pe.fileAlignment);
  image.resize(rawPointer, 0);
  for (FileSpan& p : placed) p.offset += rawPointer;
  image.insert(image.end(), section.begin(), section.end());
  Bytes entry;
  PutText(entry, std::string_view(".rsrc2\0\0", 8));
  PutU32le(entry, contentSize);
  PutU32le(entry, rva);
  PutU32le(entry, static_cast<uint32_t>(section.size()));
  PutU32le(entry, static_cast<uint32_t>(rawPointer));
  PutU32le(entry, 0);            // relocations
  PutU32le(entry, 0);            // line numbers
  PutU32le(entry, 0);            // their counts
  PutU32le(entry, 0x40000040u);  // initialized data, readable
  std::copy(entry.begin(), entry.end(), image.begin() + header);
  const size_t fileHeader = h.pe.optionalStart - 20;
  image[fileHeader + 2] = static_cast<uint8_t>((h.pe.sections.size() + 1) & 0xFF);
  image[fileHeader + 3] = static_cast<uint8_t>((h.pe.sections.size() + 1) >> 8);
  SetU32(image, h.pe.optionalStart + 56, AlignUp(uint64_t{rva} + contentSize, h.pe.sectionAlignment));  // SizeOfImage
  SetU32(image, h.pe.optionalStart + 96 + 2 * 8, rva);
  SetU32(image, h.pe.optionalStart + 96 + 2 * 8 + 4, contentSize);
  if (ByteReader(image, h.pe.optionalStart + 64).U32le() != 0)  // zero: not used
    SetU32(image, h.pe.optionalStart + 64, ImageChecksum(image, h.pe.optionalStart + 64));
}

}  // namespace

bool AddResources(Bytes& image, const std::vector<AddedResource>& added, std::vector<FileSpan>& placed,
                  std::string& error) {
  Headers h;
  if (!ReadLayout(image, h, error)) return false;
  Tree tree;
  ByteSpan treeBytes;
  Key path[2];
  size_t leaves = 0;
  if (h.pe.resourceSize > 0 && (!TreeBytes(image, h, treeBytes) || !ReadTable(treeBytes, 0, 0, path, tree, leaves))) {
    error = "the PE image's resource tree cannot be read";
    return false;
  }
  const size_t header = h.pe.sectionTable + h.pe.sections.size() * kSectionHeaderSize;
  if (!CheckRoom(image, h, header, error)) return false;
  const uint32_t rva = h.imageEnd;
  Bytes section;
  uint32_t contentSize = 0;
  if (!BuildSection(tree, added, rva, h, section, placed, contentSize, error)) return false;
  AppendSection(image, h, header, section, contentSize, rva, placed);
  return true;
}

}  // namespace stubsmith
