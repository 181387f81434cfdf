/*
 * Turns the command line into an Options and later, with the song's measured length, into the
 * number of frames to render or play. ParseOptions reads the words one by one and leaves conflicts
 * between them to CheckCombination, which runs once all are read, so a conflict is found in
 * whatever order they came. NeedsLength tells the caller whether to measure the song before
 * MakePlan, so the two must agree on when the length matters. The bound in ParseSeconds is what
 * lets BlocksForSeconds narrow its result to 32 bits.
 */
#include "tools/xmrender/options.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace xmrender {
namespace {

// On failure seconds keeps its old value. Trailing text as in "10s" is refused, and so are "inf"
// and "nan", which strtod itself accepts.
bool ParseSeconds(const char* text, double& seconds) {
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value) || value < 0) return false;
  // Tested before rounding up, which is enough: kMaxBlocks is whole, so a value at or below it
  // cannot pass it through ceil. With 1024-frame blocks of 4096 bytes the limit is 1048575 blocks,
  // about 22369.6 s.
  if (value * kRate / kBlockFrames > kMaxBlocks) return false;
  seconds = value;
  return true;
}

// The file names of compressed audio, which a WAV written under them would
// pass for until a player choked on it.
bool IsOtherAudioName(const std::string& name) {
  const size_t dot = name.rfind('.');
  // A separator after the last dot means the dot belongs to a directory, as in "takes.mp3/song",
  // and the name itself has no extension.
  if (dot == std::string::npos || name.find_first_of("/\\", dot) != std::string::npos) return false;
  std::string extension = name.substr(dot + 1);
  // tolower is undefined for negative values, which a plain char outside ASCII can have, hence the
  // cast first.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* other : {"mp3", "ogg", "oga", "opus", "flac", "m4a", "aac", "wma", "aif", "aiff"})
    if (extension == other) return true;
  return false;
}

bool ParseCount(const char* text, uint32_t& count) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  // strtoul accepts a minus sign and wraps the value, so the sign is looked for in the text. A
  // number too large for it comes back as ULONG_MAX and fails the kMaxLoops test.
  if (end == text || *end != '\0' || text[0] == '-' || value > kMaxLoops) return false;
  count = static_cast<uint32_t>(value);
  return true;
}

// What the options mean together, once all are read.
bool CheckCombination(Options& options, std::vector<std::string>& positional, std::string& error) {
  if (options.info) {
    // --info reads any number of modules and renders none of them, so a
    // module named after another is never taken for an output.
    if (positional.empty()) error = "missing IN.xm, the module to describe";
    if (options.play) error = "--info and --play do not go together: --info plays nothing";
    options.infoInputs = std::move(positional);
    // Success is read from error, so the caller must pass it in empty.
    return error.empty();
  }
  if (positional.empty()) {
    error = "missing IN.xm, the module to render";
    return false;
  }
  if (positional.size() > 2) {
    error = "unexpected argument " + positional[2] + " after IN.xm and OUT.wav";
    return false;
  }
  options.input = positional[0];
  if (positional.size() == 2) options.output = positional[1];
  if (options.stopAtEnd && options.hasLoops) {
    error = "--loops and --stop-at-end do not go together: the one repeats the song, the other ends it";
    return false;
  }
  if (options.play && !options.output.empty()) {
    error = "unexpected argument " + options.output + ": --play writes no file";
    return false;
  }
  // Must follow the test above: until here play means that --play was given, from here on also
  // that no output was named.
  if (options.output.empty()) options.play = true;
  if (!options.play && options.output != "-" && IsOtherAudioName(options.output)) {
    error = options.output + ": xmrender writes WAV files";
    return false;
  }
  return true;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Ends the parse at once and skips CheckCombination, so help needs no module and later words
    // go unread. A bad word before it is still reported instead.
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      options.help = true;
      return true;
    } else if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0) {
      options.version = true;
      return true;
    } else if (std::strcmp(arg, "--seconds") == 0) {
      if (options.hasSeconds) {
        error = "--seconds given twice";
        return false;
      }
      // The count is tested first, so argv[i + 1] is read only where a word follows. That word is
      // taken as the value even when it starts with a dash.
      if (i + 1 >= argc || !ParseSeconds(argv[i + 1], options.seconds)) {
        char range[96];
        std::snprintf(range, sizeof range, "a number of seconds from 0 to %u (about 6 hours)",
                      static_cast<unsigned>(uint64_t{kMaxBlocks} * kBlockFrames / kRate));
        error = i + 1 >= argc ? std::string("--seconds needs ") + range
                              : std::string("--seconds ") + argv[i + 1] + ": give " + range;
        return false;
      }
      options.hasSeconds = true;
      // Steps over the value, which would otherwise be taken for a file name.
      ++i;
    } else if (std::strcmp(arg, "--loops") == 0) {
      if (i + 1 >= argc || !ParseCount(argv[i + 1], options.loops)) {
        error = std::string("--loops ") + (i + 1 < argc ? argv[i + 1] : "") + ": give a count of repeats from 0 to " +
                std::to_string(kMaxLoops);
        return false;
      }
      options.hasLoops = true;
      ++i;
    } else if (std::strcmp(arg, "-q") == 0 || std::strcmp(arg, "--quiet") == 0) {
      options.quiet = true;
    } else if (std::strcmp(arg, "--stop-at-end") == 0) {
      options.stopAtEnd = true;
    } else if (std::strcmp(arg, "--info") == 0) {
      options.info = true;
    } else if (std::strcmp(arg, "--play") == 0) {
      // A lone "-" is not an option; it goes on to the file names, where it stands for stdin or
      // stdout.
      options.play = true;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      error = std::string("unknown option ") + arg;
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  return CheckCombination(options, positional, error);
}

// One second is 46.875 blocks and gives 47, or 48128 frames; 0 gives 0. The cast relies on the
// range ParseSeconds checked.
uint32_t BlocksForSeconds(double seconds) { return static_cast<uint32_t>(std::ceil(seconds * kRate / kBlockFrames)); }

// True exactly when MakePlan gets past its first two branches, the ones that never read song.
// Change both together, or a plan is made from an unmeasured length.
bool NeedsLength(const Options& options) { return !options.stopAtEnd && !(options.hasSeconds && options.loops == 0); }

Plan MakePlan(const Options& options, const music::SongLength& song) {
  const uint64_t blockFrames = kBlockFrames;
  // The default is 28125 blocks, exactly 600 s.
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
    // loopFrames is where the looping part starts, so the difference is one repeat and must not be
    // negative. A 960000-frame song looping from 240000 with 2 repeats gives 960000 + 2 * 720000 =
    // 2400000 frames, 50 s.
    const uint64_t wanted = song.frames + uint64_t{options.loops} * (song.frames - song.loopFrames);
    // A song with a known end is not held to ten minutes, only to what a WAV file can hold.
    const uint64_t limit = options.hasSeconds ? cap : kMaxBlocks * blockFrames;
    plan.frames = wanted < limit ? wanted : limit;
    plan.capped = wanted > limit;
  }
  return plan;
}

const char* UsageText() {
  return "usage: xmrender [--loops N | --stop-at-end] [--seconds S] [-q] IN.xm OUT.wav\n"
         "       xmrender [--play] [--loops N | --stop-at-end] [--seconds S] IN.xm\n"
         "       xmrender --info IN.xm...\n"
         "  Renders IN.xm to a 48000 Hz 16-bit stereo WAV file, or with no OUT plays it\n"
         "  through the sound device (Ctrl-C stops), by default the song once: up to\n"
         "  where it first repeats, or to the end of its order list, cut to the exact\n"
         "  frame. IN may be - for stdin, OUT - for stdout. An existing OUT is written\n"
         "  over only when it is a WAV file.\n"
         "  --loops N      the song and then N repeats of its looping part\n"
         "  --stop-at-end  end where the program ends with its own rule: at the start of\n"
         "                 the order list's last row (at most 10 minutes, or --seconds)\n"
         "  --seconds S    render S seconds, rounded up to whole 1024-frame blocks, the\n"
         "                 song looping as in the program; with --loops or --stop-at-end\n"
         "                 a cap instead\n"
         "  --play         play through the sound device, as with no OUT\n"
         "  --info         print each module's names, header values and length; renders\n"
         "                 and writes nothing\n"
         "  -q, --quiet    no summary line (length, peak level, clipping, how it ended)\n"
         "  -h, --help     this text\n"
         "  -V, --version  the version of this build\n"
         "  A song that never ends or repeats stops at 10 minutes (or --seconds).\n"
         "  Exit codes: 0 done, 1 a module the player rejects, a file that cannot be\n"
         "  read or written, or no sound device, 2 a bad command line.\n";
}

}  // namespace xmrender
