/*
 * Tells what an input is from the marks in its bytes, finds out what a module lacks, and words
 * both for the user. KindOfInput sorts the bytes and InputKindText turns its answer into a
 * message. WalkModule runs the program's own loader over the module and gathers the findings in a
 * ModuleWalk, which ModuleLayoutText and CrowdedInstrumentText then put into words;
 * CountMissingBytes runs the same loader for the cut alone. In the text functions an empty string
 * means there is nothing to report. Nothing is kept between calls.
 */
#include "tools/common/module_input.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "music/core/heap.h"
#include "music/core/module_format.h"
#include "music/core/xm_records.h"

namespace tools {
namespace {

// The format's own limits, as the tracker that defined it writes its files.
constexpr uint16_t kLayoutVersion = 0x0104;
constexpr uint32_t kMaxPatterns = 256, kMaxInstruments = 128;

// A mark that would run past the end counts as absent, so callers may ask about files of any
// length. strlen measures the mark, so one with a zero byte inside would be compared only up to
// it.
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
  // Has checks the length itself, but the direct indexing below needs all four bytes, 1080 to
  // 1083.
  if (file.size() < 1084) return false;
  const uint8_t* m = file.data() + 1080;
  // One digit needs the full "CHN", as in "6CHN"; two digits leave room for two letters, so "12CH"
  // and "12CN" both pass.
  return (IsDigit(m[0]) && m[1] == 'C' && m[2] == 'H' && m[3] == 'N') ||
         (IsDigit(m[0]) && IsDigit(m[1]) && m[2] == 'C' && (m[3] == 'H' || m[3] == 'N'));
}

// The ID text as trackers write it; a few write "module" in lower case.
bool HasXmId(bytes::ByteSpan file) { return music::HasXmMark(file); }

// "BM" alone is too short a mark: a module whose ID text was written over
// may start so. A BMP's reserved words are 0 and its pixels start behind
// its headers.
bool IsBmp(bytes::ByteSpan file) {
  // 26 is the 14-byte file header plus the smallest info header, 12 bytes.
  if (!Has(file, 0, "BM") || file.size() < 26) return false;
  bytes::ByteReader in(file, 6);
  const uint32_t reserved = in.U32le(), pixels = in.U32le(), header = in.U32le();
  // header is bounded before it is added, so 14 + header cannot wrap. With the common 40-byte
  // header the pixels may start at 54 or later.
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
  // Asked before the marks at offset 0, because a MOD begins with its title: a song called "MZ..."
  // would otherwise pass for a Windows program.
  if (IsMod(file)) return "a ProTracker MOD";
  if (IsBmp(file)) return "a BMP";
  for (const Mark& m : kMarks)
    if (Has(file, m.at, m.bytes)) return m.format;
  return nullptr;
}

}  // namespace

InputKind KindOfInput(bytes::ByteSpan file) {
  // The XM mark wins over everything else, so pattern data that happens to read "6CHN" at offset
  // 1080 does not turn an XM into a MOD.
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

CutShort CutShortOf(const music::CutReport& cut) {
  return {cut.missingBytes, cut.exact, cut.unseenPatterns, cut.unseenInstruments};
}

// The loader's own walk over the records.
CutShort CountMissingBytes(bytes::ByteSpan module) {
  music::ArenaHeap heap;
  auto song = std::make_unique<music::SongState>();
  music::CutReport cut;
  // Without a heap, or with a size that 32 bits cannot hold, nothing is walked and the result is a
  // default CutShort, the same as for a module not examined.
  if (module.size() > UINT32_MAX || !heap.Create()) return {};
  // The load's own result is dropped: the report is used even when the loader refuses the module.
  music::FormatOf(module).Read(*song, module, heap, &cut);
  return CutShortOf(cut);
}

// True for 0x0100 to 0x0103. Anything below 0x0100 is not taken for an older layout, nor is a
// version newer than 0x0104.
bool IsOlderLayout(uint16_t version) { return version >= 0x0100 && version < kLayoutVersion; }

ModuleWalk WalkModule(bytes::ByteSpan module) {
  ModuleWalk out;
  bytes::ByteReader in(module);
  music::xm::Header header;
  music::xm::Read(in, header);
  // Set before the early return below, so an older layout is still reported when the loader could
  // not run.
  out.version = header.version;
  music::ArenaHeap heap;
  auto song = std::make_unique<music::SongState>();
  music::CutReport cut;
  if (module.size() > UINT32_MAX || !heap.Create()) return out;
  const music::LoadError load = music::FormatOf(module).Read(*song, module, heap, &cut);
  out.cut = CutShortOf(cut);
  out.crowded = load == music::LoadError::TooManySamples;
  // Lengths are added up only after a complete load; empty sample slots are null and skipped.
  if (load == music::LoadError::Ok)
    for (uint32_t i = 0; i < song->instrumentCount; ++i)
      for (const music::Sample* sample : song->instruments[i].samples)
        if (sample != nullptr) out.sampleFrames += sample->length;
  // An excessive count matters only when data is missing too: a header claiming 300 patterns in a
  // module that is not cut sets no claim. When both counts are too high, the patterns are named.
  if (out.cut.Cut()) {
    if (header.patterns > kMaxPatterns)
      out.claim = "the header claims " + std::to_string(header.patterns) + " patterns (the format allows " +
                  std::to_string(kMaxPatterns) + ")";
    else if (header.instruments > kMaxInstruments)
      out.claim = "the header claims " + std::to_string(header.instruments) + " instruments (the format allows " +
                  std::to_string(kMaxInstruments) + ")";
    // The claim replaces the cut, since a missing-byte count derived from an impossible header
    // would mean little.
    if (!out.claim.empty()) out.cut = CutShort{};
  }
  return out;
}

std::string XmVersionText(uint16_t version) {
  char text[16];
  // The high byte is printed in decimal and the low one as two hex digits: 0x0104 gives "1.04".
  // The longest result, "255.FF", fits the buffer easily.
  std::snprintf(text, sizeof text, "%u.%02X", version >> 8, version & 0xFF);
  return text;
}

std::string ModuleLayoutText(const ModuleWalk& walk) {
  // At most one message comes back, the first that applies: older layout, then impossible claim,
  // then cut.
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
  if (!walk.crowded) return "";
  return "the program refuses the whole module and plays no music with it (an XM instrument holds 16 samples); "
         "load it into a tracker, move each instrument's samples past the 16th into an instrument of their own, and "
         "save it again";
}

std::string CutShortText(const CutShort& cut) {
  if (!cut.Cut()) return "";
  const auto count = [](uint64_t n, const char* one, const char* more) {
    return std::to_string(n) + " " + (n == 1 ? one : more);
  };
  std::string text = "the module is cut short: ";
  // An exact count needs no word about unseen records, so those counts are not looked at here.
  if (cut.exact)
    return text + count(cut.missingBytes, "byte of it is", "bytes of it are") +
           " missing, which the player plays as silence";
  // The count is a lower bound here. With 10 bytes, 2 patterns and 1 instrument the text reads "at
  // least 10 bytes of it are missing, and 2 patterns and 1 instrument whose size the missing part
  // held".
  text += "at least " + count(cut.missingBytes, "byte of it is", "bytes of it are") + " missing";
  std::string unseen;
  if (cut.unseenPatterns > 0) unseen = count(cut.unseenPatterns, "pattern", "patterns");
  if (cut.unseenInstruments > 0)
    unseen += (unseen.empty() ? "" : " and ") + count(cut.unseenInstruments, "instrument", "instruments");
  if (!unseen.empty()) text += ", and " + unseen + " whose size the missing part held";
  return text + "; the player plays what is missing as silence";
}

}  // namespace tools
