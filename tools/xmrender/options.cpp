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

bool ParseCount(const char* text, uint32_t& count) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || text[0] == '-' || value > kMaxLoops) return false;
  count = static_cast<uint32_t>(value);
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
    } else if (std::strcmp(arg, "--loops") == 0) {
      if (i + 1 >= argc || !ParseCount(argv[i + 1], options.loops)) {
        error = std::string("--loops ") + (i + 1 < argc ? argv[i + 1] : "") + ": give a count of repeats from 0 to " +
                std::to_string(kMaxLoops);
        return false;
      }
      ++i;
    } else if (std::strcmp(arg, "-q") == 0 || std::strcmp(arg, "--quiet") == 0) {
      options.quiet = true;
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

uint32_t BlocksForSeconds(double seconds) { return static_cast<uint32_t>(std::ceil(seconds * kRate / kBlockFrames)); }

bool NeedsLength(const Options& options) { return !options.stopAtEnd && !(options.hasSeconds && options.loops == 0); }

Plan MakePlan(const Options& options, const music::SongLength& song) {
  const uint64_t blockFrames = kBlockFrames;
  const uint64_t cap = (options.hasSeconds ? BlocksForSeconds(options.seconds) : kDefaultCapBlocks) * blockFrames;
  Plan plan;
  plan.loops = options.loops;
  if (options.stopAtEnd) {
    plan.until = Until::OrderListEnd;
    plan.frames = cap;
  } else if (options.hasSeconds && options.loops == 0) {
    plan.until = Until::Seconds;
    plan.frames = cap;
  } else if (song.end == music::SongEnd::TooLong) {
    plan.frames = cap;
    plan.capped = true;
  } else {
    const uint64_t wanted = song.frames + uint64_t{options.loops} * (song.frames - song.loopFrames);
    const uint64_t limit = options.hasSeconds ? cap : kMaxBlocks * blockFrames;
    plan.frames = wanted < limit ? wanted : limit;
    plan.capped = wanted > limit;
  }
  return plan;
}

const char* UsageText() {
  return "usage: xmrender [--loops N] [--stop-at-end] [--seconds S] [--info] [-q] IN.xm OUT.wav\n"
         "  Renders IN.xm to a 48000 Hz 16-bit stereo WAV file (OUT may be - for stdout),\n"
         "  by default the song once: up to where it first repeats, or to the end of\n"
         "  its order list, cut to the exact frame.\n"
         "  --loops N      the song and then N repeats of its looping part\n"
         "  --stop-at-end  end where the program ends with its own rule: at the start of\n"
         "                 the order list's last row (at most 10 minutes, or --seconds)\n"
         "  --seconds S    render S seconds, rounded up to whole 1024-frame blocks, the\n"
         "                 song looping as in the program; with --loops or --stop-at-end\n"
         "                 a cap instead\n"
         "  --info         print the module's names, header values and length\n"
         "                 (OUT is then optional)\n"
         "  -q, --quiet    no summary line (length, peak level, how the render ended)\n"
         "  --help         this text\n"
         "  --version      the version of this build\n"
         "  A song that never ends or repeats stops at 10 minutes (or --seconds).\n"
         "  Exit codes: 0 done, 1 a module the player rejects or a file that\n"
         "  cannot be read or written, 2 a bad command line.\n";
}

}  // namespace xmrender
