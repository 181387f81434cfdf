// What both tools make of a file given as an XM module before the player's
// loader sees it: whether its start says it is something else, and how much
// of it a cut leaves out.
#pragma once

#include <cstdint>
#include <string>

#include "common/byte_reader.h"
#include "music/core/loader.h"

namespace tools {

// From the first bytes of a file. Xm: the ID text is there. Unmarked: neither
// the ID text nor any other format's mark, which the player loads all the
// same (it never reads the ID). Other: another format's mark; `format` names it.
struct InputKind {
  enum Kind { Xm, Unmarked, Other } kind = Unmarked;
  const char* format = nullptr;  // "a ProTracker MOD", "a WAV", ... for Other
};
InputKind KindOfInput(bytes::ByteSpan file);

// "not an XM module: it looks like a WAV file" for Other, the warning for
// Unmarked, empty for Xm.
std::string InputKindText(const InputKind& kind);

// The bytes that the module's own records declare past its end, as the
// player's loader walks them (music::CutReport); once a record's own header
// lies past the end, the sizes behind it are unknown, so the count is a lower
// bound and `unseenPatterns` and `unseenInstruments` say what it leaves out.
struct CutShort {
  uint64_t missingBytes = 0;
  bool exact = true;
  uint32_t unseenPatterns = 0;
  uint32_t unseenInstruments = 0;
  bool Cut() const { return missingBytes > 0 || !exact; }
};
CutShort CountMissingBytes(bytes::ByteSpan module);  // loads it
CutShort CutShortOf(const music::CutReport& cut);    // from a load already made

// "the module is cut short: 9043 bytes of it are missing, which the player
// plays as silence"; empty when nothing is missing.
std::string CutShortText(const CutShort& cut);

}  // namespace tools
