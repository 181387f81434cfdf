#include "tools/stubsmith/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace stubsmith {

namespace {

std::string Reason() { return std::strerror(errno); }

bool SyncToDevice(std::FILE* f) {
#ifdef _WIN32
  return _commit(_fileno(f)) == 0;
#else
  return ::fsync(fileno(f)) == 0;
#endif
}

}  // namespace

bool ReadWholeFile(const fs::path& path, Bytes& out, std::string& error) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) {
    error = "cannot read " + path.string() + ": no such file";
    return false;
  }
  if (fs::is_directory(status)) {
    error = "cannot read " + path.string() + ": it is a folder, not a file";
    return false;
  }
  std::FILE* f = std::fopen(path.string().c_str(), "rb");
  if (!f) {
    error = "cannot open " + path.string() + ": " + Reason();
    return false;
  }
  // Sized from the file's length, read in one go (a 16 MiB patch grown a
  // chunk at a time took 40 ms); a pipe or device reports no length and
  // reads on to its end, as does a file that grew meanwhile.
  const uintmax_t length = fs::is_regular_file(status) ? fs::file_size(path, ec) : 0;
  out.resize(ec ? 0 : static_cast<size_t>(length));
  const size_t have = std::fread(out.data(), 1, out.size(), f);
  out.resize(have);
  uint8_t chunk[1 << 16];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) out.insert(out.end(), chunk, chunk + got);
  bool failed = std::ferror(f);
  if (failed) error = "cannot read " + path.string() + ": " + Reason();
  std::fclose(f);
  return !failed;
}

bool WriteFileAtomically(const fs::path& destination, ByteSpan bytes, std::string& error) {
  std::error_code ec;
  const std::string name = destination.string();
  fs::path target = destination;
  if (fs::is_symlink(target, ec)) {  // replace the file the link names, not the link
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  fs::file_status status = fs::status(target, ec);
  if (fs::is_directory(status)) {
    error = "cannot write " + name + ": it is a folder; give a file name";
    return false;
  }
  fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (!fs::is_directory(folder, ec)) {
    error = "cannot write " + name + ": there is no folder " + folder.string();
    return false;
  }
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    // A device or a pipe: written straight into, there is nothing to rename over.
    std::FILE* f = std::fopen(target.string().c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (!ok) error = "cannot write " + name + ": " + Reason();
    if (f && std::fclose(f) != 0 && ok) {
      error = "cannot write " + name + ": " + Reason();
      ok = false;
    }
    return ok;
  }
  std::random_device seed;
  fs::path temporary = folder / (target.filename().string() + ".tmp" + std::to_string(seed() % 1000000));
  std::FILE* f = std::fopen(temporary.string().c_str(), "wb");
  if (!f) {
    error = "cannot write " + name + ": cannot create a file in " + folder.string() + ": " + Reason();
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // On the device before the rename: otherwise a crash could leave the
  // destination renamed over, with its new content not yet written.
  ok = ok && std::fflush(f) == 0 && SyncToDevice(f);
  std::string why = ok ? "" : Reason();
  if (std::fclose(f) != 0 && ok) ok = false, why = Reason();
#ifdef _WIN32
  if (ok && !MoveFileExW(temporary.wstring().c_str(), target.wstring().c_str(), MOVEFILE_REPLACE_EXISTING))
    ok = false, why = "it is in use or read-only";
#else
  if (ok) {
    fs::rename(temporary, target, ec);
    if (ec) ok = false, why = ec.message();
  }
#endif
  if (!ok) {
    fs::remove(temporary, ec);
    error = "cannot write " + name + ": " + why;
    return false;
  }
  return true;
}

bool SamePath(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
  fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
#ifdef _WIN32
  // Windows file names are case-insensitive.
  auto lower = [](std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
  };
  return lower(ca.wstring()) == lower(cb.wstring());
#else
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  return ca == cb;
#endif
}

fs::path ProgramFolder(const char* argv0) {
  std::error_code ec;
#ifdef _WIN32
  wchar_t buffer[MAX_PATH * 4];
  DWORD length = GetModuleFileNameW(nullptr, buffer, sizeof buffer / sizeof buffer[0]);
  if (length > 0 && length < sizeof buffer / sizeof buffer[0]) return fs::path(buffer).parent_path();
#else
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.parent_path();
#endif
  return fs::absolute(fs::path(argv0), ec).parent_path();
}

}  // namespace stubsmith
