// xmrender: an XM module to a WAV file, block for block as the program plays it.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "music/core/module_format.h"
#include "tools/common/exit_codes.h"
#include "tools/common/files.h"
#include "tools/common/interrupt.h"
#include "tools/common/module_input.h"
#include "tools/xmrender/options.h"
#include "tools/xmrender/play.h"
#include "tools/xmrender/render_wav.h"
#include "tools/xmrender/report.h"

namespace {

namespace fs = std::filesystem;

void ShowProgress(uint64_t done, uint64_t max) {
  std::fprintf(stderr, "\rxmrender: %.1f s of at most %.1f s", done / double{xmrender::kRate},
               max / double{xmrender::kRate});
}

bool showProgress = false;

// Every few seconds of a render: an interrupt ends it here, and the line
// moves on where someone watches.
void RenderProgress(uint64_t done, uint64_t max) {
  tools::EndIfInterrupted();
  if (showProgress) ShowProgress(done, max);
}

// Progress only where someone watches, and only when the render can be long.
bool WantProgress(const xmrender::Plan& plan) { return isatty(fileno(stderr)) && plan.frames > 30u * xmrender::kRate; }

// A line on stderr about one file.
void Say(const std::string& what, const std::string& path) {
  std::fprintf(stderr, "xmrender: %s: %s\n", path.c_str(), what.c_str());
}

int Fail(const std::string& what, const std::string& path) {
  Say(what, path);
  return tools::kExitBadInput;
}

// With what the records tell the author to do about it, where they do.
int Rejected(music::LoadError load, const std::string& path, const std::vector<uint8_t>* module = nullptr) {
  std::string hint;
  if (module) {
    const tools::ModuleWalk walk = tools::WalkModule(*module);
    hint = load == music::LoadError::TooManySamples ? tools::CrowdedInstrumentText(walk)
           : tools::IsOlderLayout(walk.version)     ? tools::ModuleLayoutText(walk)
                                                    : "";
  }
  std::fprintf(stderr, "xmrender: %s: rejected: %s%s%s\n", path.c_str(), music::LoadErrorText(load),
               hint.empty() ? "" : "; ", hint.c_str());
  return tools::kExitBadInput;  // refused input, as in stubsmith
}

// Why an existing file may not be written over, empty when it may: a WAV
// file is replaced as renderers do, anything else (a module given in the
// wrong place, a document) is kept. An empty file holds nothing to lose.
std::string KeepsFile(const std::string& path) {
  const tools::OutputPlace place = tools::LookAtOutput(path, 12);
  if (place.kind != tools::OutputPlace::File) return "";
  const uint8_t* start = place.head.data();
  if (place.head.size() == 12 && std::memcmp(start, "RIFF", 4) == 0 && std::memcmp(start + 8, "WAVE", 4) == 0)
    return "";
  return "not written over: it is not a WAV file, and xmrender writes over WAV files only "
         "(give another name, or remove it first)";
}

// A module read whole, its start checked, loaded as the player loads it.
// Returns 0, or the exit code after the message that says why not.
// walked, when given, gets the module's walk.
int LoadInput(const std::string& path, std::vector<uint8_t>& module, xmrender::SongRenderer& song,
              tools::ModuleWalk* walked = nullptr) {
  // "-" reads standard input.
  const std::string why = tools::ReadAll(path, module);
  if (!why.empty()) return Fail("cannot read: " + why, path);
  const tools::InputKind kind = tools::KindOfInput(module);
  if (kind.kind == tools::InputKind::Other) return Fail(tools::InputKindText(kind), path);
  if (kind.kind == tools::InputKind::Unmarked) Say(tools::InputKindText(kind), path);
  if (module.size() > UINT32_MAX) return Fail("larger than 4 GiB, not a module the player loads", path);
  music::LoadError load = song.Load(module.data(), static_cast<uint32_t>(module.size()), false);
  if (load != music::LoadError::Ok) return Rejected(load, path, &module);
  const tools::ModuleWalk walk = tools::WalkModule(module);
  const std::string layout = tools::ModuleLayoutText(walk);
  if (!layout.empty()) Say(layout, path);
  // Known without rendering: samples without a frame make no sound.
  else if (walk.sampleFrames == 0)
    Say("none of its samples holds a sound: the program plays it as silence", path);
  if (walked != nullptr) *walked = walk;
  return 0;
}

// --info for every module named; a bad one is reported and the others go on.
int Describe(const std::vector<std::string>& paths) {
  int code = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::vector<uint8_t> module;
    xmrender::SongRenderer song;
    std::fflush(stdout);  // the messages on stderr come after the lines before
    tools::ModuleWalk walk;
    const int failed = LoadInput(paths[i], module, song, &walk);
    if (failed != 0) {
      code = failed;
      continue;
    }
    const music::SongState header = song.Song();
    const music::SongLength measured = song.Measure();
    const std::string info = xmrender::InfoText(music::FormatOf(module).Names(module), walk.version, header, measured);
    if (paths.size() > 1) std::printf("%sfile: %s\n", i > 0 ? "\n" : "", paths[i].c_str());
    std::fputs(info.c_str(), stdout);
  }
  return code;
}

int Play(const xmrender::Options& options, xmrender::SongRenderer& song, const music::SongLength& measured) {
  const xmrender::Plan plan = xmrender::MakePlan(options, measured);
  xmrender::PlayResult played = xmrender::PlayLive(song, plan, !options.quiet && isatty(fileno(stderr)));
  if (played.render.load != music::LoadError::Ok) return Rejected(played.render.load, options.input);
  if (played.noDevice) {
    std::fprintf(stderr, "xmrender: %s\n", played.why.c_str());
    return tools::kExitBadInput;
  }
  if (!played.ok) return Fail(played.why, options.input);
  if (!options.quiet)
    std::fprintf(stderr, "xmrender: %s: %s%s\n", options.input.c_str(),
                 xmrender::Summary(plan, measured, played.render, "played").c_str(),
                 played.interrupted ? " (stopped)" : "");
  if (played.interrupted) xmrender::EndAsInterrupted();
  return 0;
}

// Where the WAV goes, made once the module is loaded. Returns 0, or the
// exit code after the message.
int Render(const xmrender::Options& options, xmrender::SongRenderer& song, const music::SongLength& measured) {
  // Written into as it is: standard output, a pipe or a device, which may
  // not seek back to the header.
  tools::AtomicOutput target;
  if (!target.Open(options.output)) return Fail("cannot create: " + target.Why(), options.output);
  std::FILE* out = target.File();
  const bool toStdout = target.Straight();
  // WriteWav hands over the header and then whole runs of up to 64 KiB:
  // unbuffered, each goes to the file in one write, with no copy into a stdio
  // buffer on the way and no buffer to allocate.
  std::setvbuf(out, nullptr, _IONBF, 0);

  const xmrender::Plan plan = xmrender::MakePlan(options, measured);
  const bool progress = WantProgress(plan);
  showProgress = progress;
  xmrender::WavResult result = xmrender::WriteWav(song, plan, out, !toStdout, RenderProgress);
  if (progress) {
    ShowProgress(result.frames, plan.frames);
    std::fputc('\n', stderr);
  }
  if (!result.written && result.load == music::LoadError::Ok) target.Failed(std::strerror(errno));
  if (!target.Finish(result.written, false)) result.written = false;
  if (result.load != music::LoadError::Ok) return Rejected(result.load, options.input);
  if (!result.written) return Fail("cannot write: " + target.Why(), options.output);
  if (!options.quiet)
    std::fprintf(stderr, "xmrender: %s: %s\n", options.output.c_str(),
                 xmrender::Summary(plan, measured, result).c_str());
  return tools::kExitOk;
}

// Before anything is read: a refusal costs nothing and changes nothing.
// Returns 0, or the exit code after the message.
int RefuseOutput(const xmrender::Options& options) {
  if (options.play || options.output == "-") return tools::kExitOk;
  std::error_code ec;
  if (options.input != "-" && fs::exists(tools::PathOf(options.input), ec) &&
      fs::exists(tools::PathOf(options.output), ec) && tools::SamePath(options.input, options.output)) {
    std::fprintf(stderr, "xmrender: %s: the output is the module itself; give another file name\n%s",
                 options.output.c_str(), xmrender::UsageText());
    return tools::kExitBadUsage;
  }
  const std::string keep = KeepsFile(options.output);
  return keep.empty() ? tools::kExitOk : Fail(keep, options.output);
}

// The command line read; help and version answered. Returns -1 to go on,
// else the exit code.
int Answer(int argc, char** argv, xmrender::Options& options) {
  std::string error;
  if (!xmrender::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "xmrender: %s\n%s", error.c_str(), xmrender::UsageText());
    return tools::kExitBadUsage;
  }
  if (options.help) {
    std::fputs(xmrender::UsageText(), stdout);
    return tools::kExitOk;
  }
  if (options.version) {
    std::printf("xmrender %s\n", PATCHER_VERSION);
    return tools::kExitOk;
  }
  if (options.info) return Describe(options.infoInputs);
  if (options.play && !xmrender::HandOverPlay(argv, error)) {
    std::fprintf(stderr, "xmrender: %s\n", error.c_str());
    return tools::kExitBadInput;
  }
  return -1;
}

}  // namespace

int Run(int argc, char** argv) {
  xmrender::Options options;
  if (const int answered = Answer(argc, argv, options); answered >= 0) return answered;
  if (const int refused = RefuseOutput(options)) return refused;
  // Live play stops on Ctrl-C by itself; a render removes what it made.
  if (!options.play) tools::CatchInterrupts();
  // Loaded before any output is made, so a rejected module leaves no output
  // file behind; the render then goes on from this load unless measuring
  // used it up.
  std::vector<uint8_t> module;
  xmrender::SongRenderer song;
  if (const int failed = LoadInput(options.input, module, song)) return failed;
  music::SongLength measured;
  if (xmrender::NeedsLength(options)) measured = song.Measure();
  return options.play ? Play(options, song, measured) : Render(options, song, measured);
}

#ifdef _WIN32
// The wide command line, so that every name reaches the program as it was
// typed; inside, names are UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> words = tools::Utf8Arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  return Run(argc, pointers.data());
}
#else
int main(int argc, char** argv) { return Run(argc, argv); }
#endif
