// The command line of xmrender and what it makes of it.
#pragma once

#include <cstdint>
#include <string>

namespace xmrender {

constexpr uint32_t kBlockFrames = 1024;
constexpr uint32_t kBlockBytes = kBlockFrames * 4;
constexpr uint32_t kRate = 48000;
// Ten minutes: the cap of a render that neither --seconds nor the song bounds.
constexpr uint32_t kDefaultCapBlocks = 600u * kRate / kBlockFrames;
// The most blocks whose data size still fits a RIFF chunk.
constexpr uint32_t kMaxBlocks = (0xFFFFFFFFu - 36u) / kBlockBytes;

struct Options {
  std::string input;
  std::string output;  // "-" for stdout; empty with --info alone
  bool info = false;
  bool help = false;  // --help or -h: the usage text, nothing else
  bool version = false;  // --version: the build's version, nothing else
  bool stopAtEnd = false;
  bool hasSeconds = false;
  double seconds = 0;
};

// How much to render: at most maxBlocks, ending early at the song's end when
// stopAtEnd is set.
struct Plan {
  uint32_t maxBlocks;
  bool stopAtEnd;
};

// False with a reason for a bad command line.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);
Plan MakePlan(const Options& options);
// Whole blocks covering `seconds`, rounded up.
uint32_t BlocksForSeconds(double seconds);

const char* UsageText();

}  // namespace xmrender
