#include "tools/common/module_input.h"

#include <cstdio>
#include <cstring>

#include "music/core/xm_records.h"

namespace tools {
namespace {

namespace xm = music::xm;

// The format's own limits, as the tracker that defined it writes its files.
constexpr uint16_t kLayoutVersion = 0x0104;
constexpr uint32_t kMaxPatterns = 256, kMaxInstruments = 128, kMaxRows = 256, kMaxSamples = 16;
constexpr uint32_t kHeaderSize = 276;            // counted from offset 60: 20 bytes and the order table
constexpr uint32_t kInstrumentHeaderSize = 263;  // with samples: the head, the body and reserved bytes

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

// A seek of the player's source: from `base` by `offset`, taken as the
// 32-bit number the player passes; one past the end is not taken and leaves
// `at` where it is. False when not taken.
bool PlayerSeek(bytes::ByteSpan file, uint64_t& at, int64_t offset, uint64_t base) {
  const int64_t target = static_cast<int64_t>(base) + static_cast<int32_t>(static_cast<uint32_t>(offset));
  if (target < 0 || static_cast<uint64_t>(target) > file.size()) return false;
  at = static_cast<uint64_t>(target);
  return true;
}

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

bool IsOlderLayout(uint16_t version) { return version >= 0x0100 && version < kLayoutVersion; }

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

ModuleWalk WalkModule(bytes::ByteSpan module) {
  ModuleWalk out;
  Walk walk{module, 0, {}};
  // The fields of a cut header read as 0, as the loader reads them, so the
  // counts are known whenever the cut leaves them.
  bytes::ByteReader in(module);
  xm::Header header;
  xm::Read(in, header);
  out.version = header.version;
  const uint32_t patterns = header.patterns;
  const uint32_t instruments = header.instruments & 0xFF;
  walk.cut.unseenPatterns = patterns;
  walk.cut.unseenInstruments = instruments;
  // What a cut would be counted from, if the module claims more than the
  // format has room for: said instead of a count built on it.
  const auto claim = [&](bool beyond, const std::string& text) {
    if (beyond && out.claim.empty()) out.claim = text;
  };
  const auto finish = [&] {
    out.cut = walk.cut;
    if (!out.cut.Cut()) out.claim.clear();  // all there: the claim costs nothing
    if (!out.claim.empty()) out.cut = CutShort{};
    return out;
  };
  claim(patterns > kMaxPatterns, "the header claims " + std::to_string(patterns) + " patterns (the format allows " +
                                     std::to_string(kMaxPatterns) + ")");
  claim(header.instruments > kMaxInstruments, "the header claims " + std::to_string(header.instruments) +
                                                  " instruments (the format allows " + std::to_string(kMaxInstruments) +
                                                  ")");
  if (!walk.Header(sizeof header, in)) return finish();
  // The header's size counts from its own field; what lies behind the 336
  // bytes read so far is passed over, or read again when it is smaller. The
  // player's source ignores a seek past the end and reads on from where it is.
  if (!PlayerSeek(module, walk.at, int64_t{offsetof(xm::Header, headerSize)} + header.headerSize, 0))
    claim(header.headerSize > kHeaderSize, "the header claims a header of " + std::to_string(header.headerSize) +
                                               " bytes (an XM header has " + std::to_string(kHeaderSize) + ")");

  for (uint32_t p = 0; p < patterns; ++p) {
    xm::PatternHeader pattern;
    if (!walk.Header(sizeof pattern, in)) return finish();
    xm::Read(in, pattern);
    claim(pattern.rows > kMaxRows, "pattern " + std::to_string(p) + " claims " + std::to_string(pattern.rows) +
                                       " rows (the format allows " + std::to_string(kMaxRows) + ")");
    walk.at += pattern.packedSize;
    --walk.cut.unseenPatterns;
  }
  for (uint32_t i = 0; i < instruments; ++i) {
    const uint64_t start = walk.at;
    xm::InstrumentHead head;
    if (!walk.Header(sizeof head, in)) return finish();
    xm::Read(in, head);
    const uint32_t samples = head.sampleCount & 0xFF;
    if (samples > kMaxSamples) {
      // The player refuses the module here; nothing behind it counts.
      out.crowdedInstrument = i + 1;
      out.crowdedSamples = samples;
      return finish();
    }
    const uint32_t sampleHeaderSize = samples != 0 ? head.sampleHeaderSize : 0;
    // Where the loader steps to: it may step back over what it read.
    const uint32_t read = sizeof head + (samples != 0 ? uint32_t{sizeof(xm::InstrumentBody)} : 0);
    walk.at = start + read;
    if (!PlayerSeek(module, walk.at, static_cast<int32_t>(head.headerSize - read), walk.at))
      claim(head.headerSize > kInstrumentHeaderSize,
            "instrument " + std::to_string(i + 1) + " claims a header of " + std::to_string(head.headerSize) +
                " bytes (an XM instrument header has " + std::to_string(kInstrumentHeaderSize) + ")");
    uint64_t data = 0;
    for (uint32_t s = 0; s < samples; ++s) {
      xm::SampleHeader sample;
      if (!walk.Header(sampleHeaderSize, in)) return finish();
      // A header declared shorter than 40 bytes reads its missing fields as 0.
      xm::Read(in, sample);
      data += SampleDataBytes(sample);
      out.sampleFrames += (sample.type & xm::kSample16Bit) != 0 ? sample.length / 2 : sample.length;
    }
    walk.at += data;
    --walk.cut.unseenInstruments;
  }
  if (walk.at > module.size()) walk.cut.missingBytes = walk.at - module.size();
  return finish();
}

CutShort CountMissingBytes(bytes::ByteSpan module) { return WalkModule(module).cut; }

std::string XmVersionText(uint16_t version) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%02X", version >> 8, version & 0xFF);
  return text;
}

std::string ModuleLayoutText(const ModuleWalk& walk) {
  if (IsOlderLayout(walk.version))
    return "XM version " + XmVersionText(walk.version) + " is an older layout than the " +
           XmVersionText(kLayoutVersion) +
           " the program reads, so the program will not play it as its tracker would; load it into a tracker and "
           "save it again, as version " +
           XmVersionText(kLayoutVersion);
  if (!walk.claim.empty())
    return walk.claim +
           ", more than the file holds: the module is damaged, and the program plays only what it can "
           "read of it";
  return CutShortText(walk.cut);
}

std::string CrowdedInstrumentText(const ModuleWalk& walk) {
  if (walk.crowdedInstrument == 0) return "";
  return "instrument " + std::to_string(walk.crowdedInstrument) + " has " + std::to_string(walk.crowdedSamples) +
         " samples, more than the " + std::to_string(kMaxSamples) +
         " an XM instrument holds: the program refuses the whole module and plays no music; load it into a "
         "tracker, move the samples past the 16th into an instrument of their own, and save it again";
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
