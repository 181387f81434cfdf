#include "tools/xmrender/options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace xmrender {
namespace {

bool ParseSeconds(const char* text, double& seconds) {
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value) || value < 0) return false;
  if (value * kRate / kBlockFrames > kMaxBlocks) return false;
  seconds = value;
  return true;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--seconds") == 0) {
      if (i + 1 >= argc || !ParseSeconds(argv[i + 1], options.seconds)) {
        error = "--seconds needs a number of seconds from 0 to about 6 hours";
        return false;
      }
      options.hasSeconds = true;
      ++i;
    } else if (std::strcmp(arg, "--stop-at-end") == 0) {
      options.stopAtEnd = true;
    } else if (std::strcmp(arg, "--info") == 0) {
      options.info = true;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      error = std::string("unknown option ") + arg;
      return false;
    } else if (positional == 0) {
      options.input = arg;
      ++positional;
    } else if (positional == 1) {
      options.output = arg;
      ++positional;
    } else {
      error = "too many file names";
      return false;
    }
  }
  if (positional == 0 || (positional == 1 && !options.info)) {
    error = "missing file name";
    return false;
  }
  return true;
}

uint32_t BlocksForSeconds(double seconds) {
  return static_cast<uint32_t>(std::ceil(seconds * kRate / kBlockFrames));
}

Plan MakePlan(const Options& options) {
  if (options.hasSeconds) return Plan{BlocksForSeconds(options.seconds), options.stopAtEnd};
  // Neither bound given: as --stop-at-end, capped.
  return Plan{kDefaultCapBlocks, true};
}

const char* UsageText() {
  return "usage: xmrender [--seconds S] [--stop-at-end] [--info] IN.xm OUT.wav\n"
         "  Renders IN.xm to a 48000 Hz 16-bit stereo WAV file (OUT may be - for stdout).\n"
         "  --seconds S    render S seconds, rounded up to whole 1024-frame blocks;\n"
         "                 the song loops as in the program\n"
         "  --stop-at-end  end where the song's order list ends (--seconds caps it)\n"
         "                 with neither: as --stop-at-end, capped at 10 minutes\n"
         "  --info         print the module's header values (OUT is then optional)\n";
}

}  // namespace xmrender
