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
#include <unistd.h>
#endif

#include "music/core/source.h"
#include "tools/xmrender/options.h"
#include "tools/xmrender/render_wav.h"
#include "tools/xmrender/report.h"

namespace {

namespace fs = std::filesystem;

// Empty when the whole file was read, else why not. The bytes go from the
// file straight into `bytes`, sized from the file's length and a byte more, so
// that the first read already meets the end; what tells no length (a pipe),
// or a file that grows meanwhile, is read on with the room doubled each time.
std::string ReadAll(const std::string& path, std::vector<uint8_t>& bytes) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return "no such file";
  if (fs::is_directory(status)) return "it is a folder, not a file";
  std::FILE* in = std::fopen(path.c_str(), "rb");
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
  std::fclose(in);
  return why;
}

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
    temporary = (folder / (target.filename().string() + ".part")).string();
    file = std::fopen(temporary.c_str(), "wb");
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

int Fail(const std::string& what, const std::string& path) {
  std::fprintf(stderr, "xmrender: %s: %s\n", path.c_str(), what.c_str());
  return 1;
}

int Rejected(music::LoadError load, const std::string& path) {
  std::fprintf(stderr, "xmrender: %s: rejected: %s\n", path.c_str(), music::LoadErrorText(load));
  return 1;  // refused input, as in stubsmith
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
  const bool toStdout = options.output == "-";
  if (!options.output.empty() && !toStdout && SameFile(options.input, options.output)) {
    std::fprintf(stderr, "xmrender: %s: the output is the module itself; give another file name\n%s",
                 options.output.c_str(), xmrender::UsageText());
    return 2;
  }
  std::vector<uint8_t> module;
  std::string why = ReadAll(options.input, module);
  if (!why.empty()) return Fail("cannot read: " + why, options.input);
  if (module.size() > UINT32_MAX) return Fail("larger than 4 GiB, not a module the player loads", options.input);
  const uint32_t length = static_cast<uint32_t>(module.size());

  // Loaded before any output is made, so a rejected module leaves no output
  // file behind; the render then goes on from this load unless measuring
  // used it up.
  music::SongLength measured;
  xmrender::SongRenderer song;
  music::LoadError load = song.Load(module.data(), length, false);
  if (load != music::LoadError::Ok) return Rejected(load, options.input);
  const music::SongState header = song.Song();
  if (options.info || xmrender::NeedsLength(options)) measured = song.Measure();
  if (options.info) {
    music::MemorySource source(module.data(), length);
    source.Open();
    const std::string info = xmrender::InfoText(music::ReadModuleNames(source), header, measured);
    std::fputs(info.c_str(), toStdout ? stderr : stdout);
  }
  if (options.output.empty()) return 0;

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
