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

// What a module holds beyond what the loader's checks say, from the loader's
// own walk (it loads the module) and the header's fields.
struct ModuleWalk {
  uint16_t version = 0;  // the header's, bytes 58 and 59: 0x0104 for the layout the player reads
  CutShort cut;
  // A count in the header larger than the format allows, said as what the
  // module claims ("the header claims 3000 patterns ...") when the module is
  // cut: the count of missing bytes would be built on it, so `cut` is then
  // left empty.
  std::string claim;
  bool crowded = false;       // an instrument has more samples than the player takes
  uint64_t sampleFrames = 0;  // of every sample of a module the player loads
};
ModuleWalk WalkModule(bytes::ByteSpan module);

// Versions 1.02 and 1.03 came before the layout the player reads (1.04).
bool IsOlderLayout(uint16_t version);

// "1.04" for 0x0104.
std::string XmVersionText(uint16_t version);

// The warning of a module the player loads, the most telling one: an older
// layout than the player reads (which makes what follows meaningless), else
// a claim beyond the format, else a cut. Empty when there is nothing to say.
std::string ModuleLayoutText(const ModuleWalk& walk);

// What the program does with a module of an instrument of more than 16
// samples, and what the author can do; empty when there is none.
std::string CrowdedInstrumentText(const ModuleWalk& walk);

}  // namespace tools
