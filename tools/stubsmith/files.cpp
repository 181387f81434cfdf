#include "tools/stubsmith/files.h"

#include <cstdio>
#include <random>

#ifdef _WIN32
#include <windows.h>
#endif

namespace stubsmith {

bool ReadWholeFile(const fs::path& path, Bytes& out, std::string& error) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = "cannot read " + path.string() + ": no such file";
    return false;
  }
  std::FILE* f = std::fopen(path.string().c_str(), "rb");
  if (!f) {
    error = "cannot open " + path.string();
    return false;
  }
  out.clear();
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + got);
  bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) error = "cannot read " + path.string();
  return !failed;
}

bool WriteFileAtomically(const fs::path& destination, ByteSpan bytes, std::string& error) {
  fs::path folder = destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
  std::random_device seed;
  fs::path temporary = folder / (destination.filename().string() + ".tmp" + std::to_string(seed() % 1000000));
  std::FILE* f = std::fopen(temporary.string().c_str(), "wb");
  if (!f) {
    error = "cannot write in " + folder.string();
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  std::error_code ec;
#ifdef _WIN32
  ok = ok && MoveFileExW(temporary.wstring().c_str(), destination.wstring().c_str(), MOVEFILE_REPLACE_EXISTING);
#else
  if (ok) fs::rename(temporary, destination, ec);
#endif
  if (!ok || ec) {
    fs::remove(temporary, ec);
    error = "cannot write " + destination.string();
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
