// The command line of xmrender and what it makes of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "music/core/output_format.h"
#include "music/core/song_length.h"

namespace xmrender {

constexpr uint32_t kBlockFrames = music::kBlockFrames;
constexpr uint32_t kBlockBytes = music::kBlockBytes;
constexpr uint32_t kRate = music::kOutputRate;
// Ten minutes: the cap of a render that neither --seconds nor the song bounds.
constexpr uint32_t kDefaultCapBlocks = 600u * kRate / kBlockFrames;
// The most blocks whose data size still fits a RIFF chunk.
constexpr uint32_t kMaxBlocks = (0xFFFFFFFFu - 36u) / kBlockBytes;
constexpr uint32_t kMaxLoops = 1000;

struct Options {
  std::string input;                    // "-" for stdin
  std::string output;                   // "-" for stdout; empty to play (or with --info)
  std::vector<std::string> infoInputs;  // --info: every module named, none rendered
  bool info = false;
  bool play = false;     // --play, or a module without OUT: through the sound device
  bool help = false;     // --help or -h: the usage text, nothing else
  bool version = false;  // --version or -V: the build's version, nothing else
  bool quiet = false;    // -q: no summary line
  bool stopAtEnd = false;
  bool hasSeconds = false;
  bool hasLoops = false;
  double seconds = 0;
  uint32_t loops = 0;  // --loops N: repeats of the song's looping part
};

// What the render runs until.
enum class Until {
  SongOnce,      // the measured song, with `loops` repeats of its looping part
  Seconds,       // --seconds alone: a length, the song looping as in the program
  OrderListEnd,  // --stop-at-end: the program's own end, at most `frames`
};

struct Plan {
  Until until = Until::SongOnce;
  uint64_t frames = 0;  // the frames to write; the last block is cut there
  bool capped = false;  // SongOnce: frames is a cap that cuts the song short
  uint32_t loops = 0;
  bool StopAtEnd() const { return until == Until::OrderListEnd; }
};

// False with a reason for a bad command line.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);
// The plan for a song MeasureSong measured (only SongOnce looks at it).
Plan MakePlan(const Options& options, const music::SongLength& song);
// Whether MakePlan needs the measured length: not for a render of a given
// length or one to the order list's end, which so spare the pass over the song.
bool NeedsLength(const Options& options);
// Whole blocks covering `seconds`, rounded up.
uint32_t BlocksForSeconds(double seconds);

const char* UsageText();

}  // namespace xmrender
