#include "tools/common/module_input.h"

#include <cstring>

#include "music/core/xm_records.h"

namespace tools {
namespace {

namespace xm = music::xm;

bool Has(bytes::ByteSpan file, size_t at, const char* mark) {
  const size_t n = std::strlen(mark);
  return file.size() >= at + n && std::memcmp(file.data() + at, mark, n) == 0;
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The 31-sample MOD's mark at offset 1080: the classic four-channel ones, and
// the channel counts other trackers put there ("6CHN", "12CH", ...).
bool IsMod(bytes::ByteSpan file) {
  for (const char* mark : {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "FLT8", "CD81", "OKTA", "OCTA"})
    if (Has(file, 1080, mark)) return true;
  if (file.size() < 1084) return false;
  const uint8_t* m = file.data() + 1080;
  return (IsDigit(m[0]) && m[1] == 'C' && m[2] == 'H' && m[3] == 'N') ||
         (IsDigit(m[0]) && IsDigit(m[1]) && m[2] == 'C' && (m[3] == 'H' || m[3] == 'N'));
}

// The ID text as trackers write it; a few write "module" in lower case.
bool HasXmId(bytes::ByteSpan file) {
  static const char kId[] = "Extended Module: ";
  if (file.size() < sizeof kId - 1) return false;
  for (size_t i = 0; i < sizeof kId - 1; ++i) {
    const uint8_t c = file[i];
    const uint8_t lower = c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c;
    const uint8_t want = kId[i] >= 'A' && kId[i] <= 'Z' ? static_cast<uint8_t>(kId[i] + 32) : kId[i];
    if (lower != want) return false;
  }
  return true;
}

// "BM" alone is too short a mark: a module whose ID text was written over
// may start so. A BMP's reserved words are 0 and its pixels start behind
// its headers.
bool IsBmp(bytes::ByteSpan file) {
  if (!Has(file, 0, "BM") || file.size() < 26) return false;
  bytes::ByteReader in(file, 6);
  const uint32_t reserved = in.U32le(), pixels = in.U32le(), header = in.U32le();
  return reserved == 0 && header >= 12 && header <= 124 && pixels >= 14 + header;
}

const char* OtherFormat(bytes::ByteSpan file) {
  struct Mark {
    size_t at;
    const char* bytes;
    const char* format;
  };
  // Music first, then what else people keep beside their modules.
  // clang-format off
  static const Mark kMarks[] = {
      {44, "SCRM", "an S3M"},
      {0, "IMPM", "an IT"},
      {0, "MTM", "a MultiTracker MTM"},
      {0, "MThd", "a MIDI"},
      {0, "ID3", "an MP3"},
      {0, "\xFF\xFB", "an MP3"},
      {0, "\xFF\xF3", "an MP3"},
      {0, "OggS", "an Ogg"},
      {0, "fLaC", "a FLAC"},
      {0, "PATCH", "an IPS patch"},
      {0, "PK\x03\x04", "a ZIP"},
      {0, "\x1F\x8B\x08", "a gzip"},
      {0, "\x89PNG", "a PNG"},
      {0, "\xFF\xD8\xFF", "a JPEG"},
      {0, "GIF8", "a GIF"},
      {0, "MZ", "a Windows program"},
  };
  // clang-format on
  if (Has(file, 0, "RIFF") && Has(file, 8, "WAVE")) return "a WAV";
  if (IsMod(file)) return "a ProTracker MOD";
  if (IsBmp(file)) return "a BMP";
  for (const Mark& m : kMarks)
    if (Has(file, m.at, m.bytes)) return m.format;
  return nullptr;
}

// The walk of CountMissingBytes: `at` moves over the records as the player
// lays them out; a record whose header is not whole in the file ends it.
struct Walk {
  bytes::ByteSpan file;
  uint64_t at = 0;
  CutShort cut;

  // The record header of `size` bytes at `at`, or false when it is cut.
  bool Header(size_t size, bytes::ByteReader& reader) {
    if (at + size > file.size()) {
      cut.missingBytes = at + size - file.size();
      cut.exact = false;
      return false;
    }
    reader = bytes::ByteReader(file.subspan(static_cast<size_t>(at), size));
    at += size;
    return true;
  }
};

// The bytes of a sample's data as the loader reads them.
uint64_t SampleDataBytes(const xm::SampleHeader& s) {
  const bool is16 = (s.type & xm::kSample16Bit) != 0;
  if (s.packing == xm::kPacked4Bit) {
    const uint64_t frames = is16 ? s.length / 2 : s.length;
    return xm::kDeltaTableBytes + (frames + 1) / 2;
  }
  return s.length;  // 16-bit: the frames' bytes and an odd one, if any
}

}  // namespace

InputKind KindOfInput(bytes::ByteSpan file) {
  if (HasXmId(file)) return {InputKind::Xm};
  if (const char* format = OtherFormat(file)) return {InputKind::Other, format};
  return {InputKind::Unmarked};
}

std::string InputKindText(const InputKind& kind) {
  switch (kind.kind) {
    case InputKind::Xm: return "";
    case InputKind::Unmarked: return "does not start with the XM signature; the program plays it all the same";
    case InputKind::Other: return std::string("not an XM module: it looks like ") + kind.format + " file";
  }
  return "";
}

CutShort CountMissingBytes(bytes::ByteSpan module) {
  Walk walk{module, 0, {}};
  // The fields of a cut header read as 0, as the loader reads them, so the
  // counts are known whenever the cut leaves them.
  bytes::ByteReader in(module);
  xm::Header header;
  xm::Read(in, header);
  const uint32_t patterns = header.patterns;
  const uint32_t instruments = header.instruments & 0xFF;
  walk.cut.unseenPatterns = patterns;
  walk.cut.unseenInstruments = instruments;
  if (!walk.Header(sizeof header, in)) return walk.cut;
  // The header's size counts from its own field; what lies behind the 336
  // bytes read so far is passed over, or read again when it is smaller.
  walk.at = offsetof(xm::Header, headerSize) + uint64_t{header.headerSize};

  for (uint32_t p = 0; p < patterns; ++p) {
    xm::PatternHeader pattern;
    if (!walk.Header(sizeof pattern, in)) return walk.cut;
    xm::Read(in, pattern);
    walk.at += pattern.packedSize;
    --walk.cut.unseenPatterns;
  }
  for (uint32_t i = 0; i < instruments; ++i) {
    const uint64_t start = walk.at;
    xm::InstrumentHead head;
    if (!walk.Header(sizeof head, in)) return walk.cut;
    xm::Read(in, head);
    const uint32_t samples = head.sampleCount & 0xFF;
    const uint32_t sampleHeaderSize = samples != 0 ? head.sampleHeaderSize : 0;
    // Where the loader steps to: it may step back over what it read.
    walk.at = start + head.headerSize;
    uint64_t data = 0;
    for (uint32_t s = 0; s < samples; ++s) {
      xm::SampleHeader sample;
      if (!walk.Header(sampleHeaderSize, in)) return walk.cut;
      // A header declared shorter than 40 bytes reads its missing fields as 0.
      xm::Read(in, sample);
      data += SampleDataBytes(sample);
    }
    walk.at += data;
    --walk.cut.unseenInstruments;
  }
  if (walk.at > module.size()) walk.cut.missingBytes = walk.at - module.size();
  return walk.cut;
}

std::string CutShortText(const CutShort& cut) {
  if (!cut.Cut()) return "";
  const auto count = [](uint64_t n, const char* one, const char* more) {
    return std::to_string(n) + " " + (n == 1 ? one : more);
  };
  std::string text = "the module is cut short: ";
  if (cut.exact)
    return text + count(cut.missingBytes, "byte of it is", "bytes of it are") +
           " missing, which the player plays as silence";
  text += "at least " + count(cut.missingBytes, "byte of it is", "bytes of it are") + " missing";
  std::string unseen;
  if (cut.unseenPatterns > 0) unseen = count(cut.unseenPatterns, "pattern", "patterns");
  if (cut.unseenInstruments > 0)
    unseen += (unseen.empty() ? "" : " and ") + count(cut.unseenInstruments, "instrument", "instruments");
  if (!unseen.empty()) text += ", and " + unseen + " whose size the missing part held";
  return text + "; the player plays what is missing as silence";
}

}  // namespace tools
