#include "tools/xmrender/options.h"

#include <cmath>
#include <cstdio>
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
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      options.help = true;
      return true;
    } else if (std::strcmp(arg, "--version") == 0) {
      options.version = true;
      return true;
    } else if (std::strcmp(arg, "--seconds") == 0) {
      if (options.hasSeconds) {
        error = "--seconds given twice";
        return false;
      }
      if (i + 1 >= argc || !ParseSeconds(argv[i + 1], options.seconds)) {
        char range[96];
        std::snprintf(range, sizeof range, "a number of seconds from 0 to %u (about 6 hours)",
                      static_cast<unsigned>(uint64_t{kMaxBlocks} * kBlockFrames / kRate));
        error = i + 1 >= argc ? std::string("--seconds needs ") + range
                              : std::string("--seconds ") + argv[i + 1] + ": give " + range;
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
      error = std::string("unexpected argument ") + arg + " after IN.xm and OUT.wav";
      return false;
    }
  }
  if (positional == 0) {
    error = "missing IN.xm, the module to render";
    return false;
  }
  if (positional == 1 && !options.info) {
    error = "missing OUT.wav, the file to write (- for stdout)";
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
         "  --info         print the module's header values (OUT is then optional)\n"
         "  --help         this text\n"
         "  --version      the version of this build\n"
         "  Exit codes: 0 done, 1 a module the player rejects or a file that\n"
         "  cannot be read or written, 2 a bad command line.\n";
}

}  // namespace xmrender
