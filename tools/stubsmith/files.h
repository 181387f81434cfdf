// File access of the command-line front end: whole files in and out, the
// output written beside its destination and renamed into place.
#pragma once

#include <filesystem>
#include <string>

#include "tools/stubsmith/bytes.h"

namespace stubsmith {

namespace fs = std::filesystem;

bool ReadWholeFile(const fs::path& path, Bytes& out, std::string& error);

// Writes a temporary file in the destination's folder and renames it over
// destination, so a failed run never leaves half a file under that name. A
// link is followed to its file; a device or pipe is written into directly.
bool WriteFileAtomically(const fs::path& destination, ByteSpan bytes, std::string& error);

// The same file, compared by canonical paths (either may not exist yet).
bool SamePath(const fs::path& a, const fs::path& b);

// The folder of the running executable.
fs::path ProgramFolder(const char* argv0);

}  // namespace stubsmith
