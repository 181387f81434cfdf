// BPS in stubsmith: its row of the patch formats (plain .bps files checked
// whole and applied into a new file that then takes its destination's
// place), and what check says of a BPS payload. The files are read through
// the decoder's windows, never whole.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "patch/bps/bps_format.h"
#include "tools/stubsmith/ship/program_run.h"

namespace stubsmith {

namespace fs = std::filesystem;

// The patch checked whole (header, actions, patch CRC), and with an original
// also that file's size and CRC. False with the message when anything fails
// or cannot be read.
bool CheckBpsFile(const fs::path& patch, const fs::path* original, patch::bps::Report& report, std::string& error);

// The result of patch over original written into a file made new under
// work, flushed, its CRC checked; on any failure work is removed again.
bool WriteBpsResult(const fs::path& patch, const fs::path& original, const fs::path& work, std::string& error);

// What check prints of a BPS patch: the files it is for and makes, and its
// actions, one line each.
std::string BpsLines(const patch::bps::Layout& layout);

// "the patch ..., at byte 0x..." or "NAME is not the file ...": what a fault
// means for the files given.
std::string BpsFaultMessage(const patch::bps::Report& report, const fs::path& patch, const fs::path& original);

}  // namespace stubsmith
