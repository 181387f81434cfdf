// xmrender: an XM module to a WAV file, block for block as the program plays it.
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "tools/xmrender/options.h"
#include "tools/xmrender/render_wav.h"

namespace {

bool ReadAll(const std::string& path, std::vector<uint8_t>& bytes) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  bool ok = std::ferror(in) == 0;
  std::fclose(in);
  return ok;
}

void PrintInfo(const music::SongState& song, std::FILE* to) {
  std::fprintf(to, "channels: %d\n", song.numChannels);
  std::fprintf(to, "patterns: %u\n", song.patternSlots);
  std::fprintf(to, "instruments: %u\n", song.numInstruments & 0xFFu);
  std::fprintf(to, "song length: %u\n", song.songLength);
  std::fprintf(to, "restart: %u\n", song.restart);
  std::fprintf(to, "tempo: %u\n", song.defaultTempo);
  std::fprintf(to, "BPM: %u\n", song.defaultBpm);
  std::fprintf(to, "frequency table: %s\n", (song.flags & 1) ? "linear" : "Amiga");
}

void ShowProgress(uint32_t done, uint32_t max) {
  std::fprintf(stderr, "\rxmrender: %.1f s of at most %.1f s", done * 1024.0 / 48000, max * 1024.0 / 48000);
}

// Progress only where someone watches, and only when the render can be long.
bool WantProgress(const xmrender::Plan& plan) {
  return isatty(fileno(stderr)) && plan.maxBlocks > 30u * xmrender::kRate / xmrender::kBlockFrames;
}

int Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "xmrender: %s: %s\n", path.c_str(), what);
  return 1;
}

int Rejected(music::LoadError load, const std::string& path) {
  std::fprintf(stderr, "xmrender: %s: rejected: %s\n", path.c_str(), music::LoadErrorText(load));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  xmrender::Options options;
  std::string error;
  if (!xmrender::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "xmrender: %s\n%s", error.c_str(), xmrender::UsageText());
    return 2;
  }
  std::vector<uint8_t> module;
  if (!ReadAll(options.input, module)) return Fail("cannot read the file", options.input);
  const uint32_t length = static_cast<uint32_t>(module.size());

  const bool toStdout = options.output == "-";
  {  // A rejected module leaves no output file behind.
    xmrender::SongRenderer song;
    music::LoadError load = song.Load(module.data(), length, false);
    if (load != music::LoadError::Ok) return Rejected(load, options.input);
    if (options.info) PrintInfo(song.Song(), toStdout ? stderr : stdout);
    if (options.output.empty()) return 0;
  }

  std::FILE* out = stdout;
  if (toStdout) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
  } else {
    out = std::fopen(options.output.c_str(), "wb");
    if (out == nullptr) return Fail("cannot create the file", options.output);
  }
  static char buffer[1 << 16];  // stdio's buffer, set before the render allocates nothing
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);

  const xmrender::Plan plan = xmrender::MakePlan(options);
  const bool progress = WantProgress(plan);
  xmrender::WavResult result =
      xmrender::WriteWav(module.data(), length, plan, out, !toStdout, progress ? ShowProgress : nullptr);
  if (progress) {
    ShowProgress(result.blocks, plan.maxBlocks);
    std::fputc('\n', stderr);
  }
  if (!toStdout && std::fclose(out) != 0) result.written = false;
  if (result.load != music::LoadError::Ok) return Rejected(result.load, options.input);
  if (!result.written) return Fail("cannot write the file", options.output);
  return 0;
}
