// Plain .bps files in stubsmith: told apart by their header, checked whole,
// and applied into a new file that then takes its destination's place. The
// files are read through the decoder's windows, never whole.
#pragma once

#include <filesystem>
#include <string>

#include "patch/bps/bps_format.h"

namespace stubsmith {

namespace fs = std::filesystem;

// Whether the file is a regular file that starts with "BPS1" (false when it
// cannot be read).
bool IsBpsFile(const fs::path& path);

// The patch checked whole (header, actions, patch CRC), and with an original
// also that file's size and CRC. False with the message when anything fails
// or cannot be read.
bool CheckBpsFile(const fs::path& patch, const fs::path* original, patch::bps::Report& report, std::string& error);

// The result of patch over original written into a file made new under
// work, flushed, its CRC checked; on any failure work is removed again.
bool WriteBpsResult(const fs::path& patch, const fs::path& original, const fs::path& work, std::string& error);

// WriteBpsResult into a new file beside destination, which then replaces
// destination in one step (with the mode of keepModeOf when given, the file
// being replaced): at every instant destination is its old self or the result.
bool ApplyBpsFile(const fs::path& patch, const fs::path& original, const fs::path& destination,
                  const fs::path* keepModeOf, std::string& error);

// "the patch ..., at byte 0x..." or "NAME is not the file ...": what a fault
// means for the files given.
std::string BpsFaultMessage(const patch::bps::Report& report, const fs::path& patch, const fs::path& original);

}  // namespace stubsmith
