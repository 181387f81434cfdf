// xmrender: an XM module to a WAV file, block for block as the program plays it.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "music/core/source.h"
#include "tools/common/module_input.h"
#include "tools/xmrender/options.h"
#include "tools/xmrender/play.h"
#include "tools/xmrender/render_wav.h"
#include "tools/xmrender/report.h"

namespace {

namespace fs = std::filesystem;

// Empty when the whole file was read, else why not. The bytes go from the
// file straight into `bytes`, sized from the file's length and a byte more, so
// that the first read already meets the end; what tells no length (a pipe),
// or a file that grows meanwhile, is read on with the room doubled each time.
// "-" is standard input.
std::string ReadAll(const std::string& path, std::vector<uint8_t>& bytes) {
  const bool fromStdin = path == "-";
  std::error_code ec;
  fs::file_status status = fromStdin ? fs::file_status(fs::file_type::unknown) : fs::status(path, ec);
  if (!fromStdin && !fs::exists(status)) return "no such file";
  if (fs::is_directory(status)) return "it is a folder, not a file";
#ifdef _WIN32
  if (fromStdin) _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::FILE* in = fromStdin ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) return std::strerror(errno);
  const uintmax_t length = fs::is_regular_file(status) ? fs::file_size(path, ec) : 0;
  size_t room = !ec && length < SIZE_MAX / 2 ? static_cast<size_t>(length) + 1 : 65536;
  size_t used = 0;
  for (;;) {
    bytes.resize(room);
    used += std::fread(bytes.data() + used, 1, room - used, in);
    if (used < room) break;  // the end, or a failure
    room = room <= SIZE_MAX / 2 ? 2 * room : SIZE_MAX;
  }
  bytes.resize(used);
  std::string why = std::ferror(in) ? std::strerror(errno) : "";
  if (!fromStdin) std::fclose(in);
  return why;
}

#ifdef _WIN32
constexpr int kBinary = O_BINARY;
#else
constexpr int kBinary = 0;
#endif

// Where the WAV goes. A file is written under a temporary name beside it and
// renamed into place at the end, so a failed render leaves no half file and
// keeps an older one; a device or pipe is written into directly.
struct Output {
  std::string path, temporary;  // temporary empty: writing straight into path
  std::FILE* file = nullptr;
  std::string why;  // the reason of a failure

  bool Open(const std::string& to) {
    path = to;
    std::error_code ec;
    fs::path target = to;
    if (fs::is_symlink(target, ec)) target = fs::weakly_canonical(target, ec);  // the file it names
    fs::file_status status = fs::status(target, ec);
    if (fs::is_directory(status)) return Failed("it is a folder; give a file name");
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    if (!fs::is_directory(folder, ec)) return Failed("there is no folder " + folder.string());
    if (fs::exists(status) && !fs::is_regular_file(status)) {
      file = std::fopen(target.string().c_str(), "wb");
      return file != nullptr || Failed(std::strerror(errno));
    }
    path = target.string();
    // The temporary is made new (NAME.part, else NAME.part2, ...): a file of
    // the user's that happens to carry that name is never written over.
    for (int n = 1; n <= 1000 && !file; ++n) {
      temporary = (folder / (target.filename().string() + ".part" + (n > 1 ? std::to_string(n) : ""))).string();
      const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | kBinary, 0666);
      if (fd >= 0) {
        file = fdopen(fd, "wb");
        if (!file) close(fd);
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (!file) temporary.clear();  // nothing of ours to remove
    return file != nullptr || Failed(std::strerror(errno));
  }
  // Closes the file and puts it in place when ok, removes it otherwise.
  bool Finish(bool ok) {
    if (ok && std::ferror(file)) ok = Failed(std::strerror(errno));
    if (std::fclose(file) != 0 && ok) ok = Failed(std::strerror(errno));
    file = nullptr;
    if (temporary.empty()) return ok;
    std::error_code ec;
#ifdef _WIN32
    if (ok && !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
      ok = Failed("it is in use or read-only");
#else
    if (ok) fs::rename(temporary, path, ec);
    if (ok && ec) ok = Failed(ec.message());
#endif
    if (!ok) fs::remove(temporary, ec);
    return ok;
  }
  bool Failed(const std::string& reason) {
    if (why.empty()) why = reason;
    return false;
  }
};

// The same file, when both exist.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

void ShowProgress(uint64_t done, uint64_t max) {
  std::fprintf(stderr, "\rxmrender: %.1f s of at most %.1f s", done / double{xmrender::kRate},
               max / double{xmrender::kRate});
}

// Progress only where someone watches, and only when the render can be long.
bool WantProgress(const xmrender::Plan& plan) { return isatty(fileno(stderr)) && plan.frames > 30u * xmrender::kRate; }

// A line on stderr about one file.
void Say(const std::string& what, const std::string& path) {
  std::fprintf(stderr, "xmrender: %s: %s\n", path.c_str(), what.c_str());
}

int Fail(const std::string& what, const std::string& path) {
  Say(what, path);
  return 1;
}

int Rejected(music::LoadError load, const std::string& path) {
  std::fprintf(stderr, "xmrender: %s: rejected: %s\n", path.c_str(), music::LoadErrorText(load));
  return 1;  // refused input, as in stubsmith
}

// Why an existing file may not be written over, empty when it may: a WAV
// file is replaced as renderers do, anything else (a module given in the
// wrong place, a document) is kept. An empty file holds nothing to lose.
std::string KeepsFile(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) == 0) return "";
  uint8_t start[12] = {};
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    (void)!std::fread(start, 1, sizeof start, f);
    std::fclose(f);
  }
  if (std::memcmp(start, "RIFF", 4) == 0 && std::memcmp(start + 8, "WAVE", 4) == 0) return "";
  return "not written over: it is not a WAV file, and xmrender writes over WAV files only "
         "(give another name, or remove it first)";
}

// A module read whole, its start checked, loaded as the player loads it.
// Returns 0, or the exit code after the message that says why not.
int LoadInput(const std::string& path, std::vector<uint8_t>& module, xmrender::SongRenderer& song) {
  std::string why = ReadAll(path, module);
  if (!why.empty()) return Fail("cannot read: " + why, path);
  const tools::InputKind kind = tools::KindOfInput(module);
  if (kind.kind == tools::InputKind::Other) return Fail(tools::InputKindText(kind), path);
  if (kind.kind == tools::InputKind::Unmarked) Say(tools::InputKindText(kind), path);
  if (module.size() > UINT32_MAX) return Fail("larger than 4 GiB, not a module the player loads", path);
  music::LoadError load = song.Load(module.data(), static_cast<uint32_t>(module.size()), false);
  if (load != music::LoadError::Ok) return Rejected(load, path);
  const std::string cut = tools::CutShortText(tools::CountMissingBytes(module));
  if (!cut.empty()) Say(cut, path);
  return 0;
}

// --info for every module named; a bad one is reported and the others go on.
int Describe(const std::vector<std::string>& paths) {
  int code = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::vector<uint8_t> module;
    xmrender::SongRenderer song;
    std::fflush(stdout);  // the messages on stderr come after the lines before
    const int failed = LoadInput(paths[i], module, song);
    if (failed != 0) {
      code = failed;
      continue;
    }
    const music::SongState header = song.Song();
    const music::SongLength measured = song.Measure();
    music::MemorySource source(module.data(), static_cast<uint32_t>(module.size()));
    source.Open();
    const std::string info = xmrender::InfoText(music::ReadModuleNames(source), header, measured);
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
    return 1;
  }
  if (!played.ok) return Fail(played.why, options.input);
  if (!options.quiet)
    std::fprintf(stderr, "xmrender: %s: %s%s\n", options.input.c_str(),
                 xmrender::Summary(plan, measured, played.render, "played").c_str(),
                 played.interrupted ? " (stopped)" : "");
  if (played.interrupted) xmrender::EndAsInterrupted();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  xmrender::Options options;
  std::string error;
  if (!xmrender::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "xmrender: %s\n%s", error.c_str(), xmrender::UsageText());
    return 2;
  }
  if (options.help) {
    std::fputs(xmrender::UsageText(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("xmrender %s\n", PATCHER_VERSION);
    return 0;
  }
  if (options.info) return Describe(options.infoInputs);
  if (options.play && !xmrender::HandOverPlay(argv, error)) {
    std::fprintf(stderr, "xmrender: %s\n", error.c_str());
    return 1;
  }
  const bool toStdout = options.output == "-";
  const bool toFile = !options.play && !toStdout;
  if (toFile && options.input != "-" && SameFile(options.input, options.output)) {
    std::fprintf(stderr, "xmrender: %s: the output is the module itself; give another file name\n%s",
                 options.output.c_str(), xmrender::UsageText());
    return 2;
  }
  // Before anything is read: a refusal costs nothing and changes nothing.
  const std::string keep = toFile ? KeepsFile(options.output) : "";
  if (!keep.empty()) return Fail(keep, options.output);

  // Loaded before any output is made, so a rejected module leaves no output
  // file behind; the render then goes on from this load unless measuring
  // used it up.
  std::vector<uint8_t> module;
  xmrender::SongRenderer song;
  if (const int failed = LoadInput(options.input, module, song)) return failed;
  music::SongLength measured;
  if (xmrender::NeedsLength(options)) measured = song.Measure();
  if (options.play) return Play(options, song, measured);

  Output target;
  std::FILE* out = stdout;
  if (toStdout) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
  } else {
    if (!target.Open(options.output)) return Fail("cannot create: " + target.why, options.output);
    out = target.file;
  }
  // WriteWav hands over the header and then whole runs of up to 64 KiB:
  // unbuffered, each goes to the file in one write, with no copy into a stdio
  // buffer on the way and no buffer to allocate.
  std::setvbuf(out, nullptr, _IONBF, 0);

  const xmrender::Plan plan = xmrender::MakePlan(options, measured);
  const bool progress = WantProgress(plan);
  xmrender::WavResult result = xmrender::WriteWav(song, plan, out, !toStdout, progress ? ShowProgress : nullptr);
  if (progress) {
    ShowProgress(result.frames, plan.frames);
    std::fputc('\n', stderr);
  }
  if (!result.written && result.load == music::LoadError::Ok) target.Failed(std::strerror(errno));
  if (!toStdout && !target.Finish(result.written)) result.written = false;
  if (result.load != music::LoadError::Ok) return Rejected(result.load, options.input);
  if (!result.written)
    return Fail("cannot write: " + (toStdout ? std::string(std::strerror(errno)) : target.why), options.output);
  if (!options.quiet)
    std::fprintf(stderr, "xmrender: %s: %s\n", options.output.c_str(),
                 xmrender::Summary(plan, measured, result).c_str());
  return 0;
}
