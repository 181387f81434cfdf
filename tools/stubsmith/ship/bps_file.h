// Plain .bps files in stubsmith: told apart by their header, checked whole,
// and applied into a new file that then takes its destination's place. The
// files are read through the decoder's windows, never whole.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "patch/bps/bps_format.h"
#include "tools/stubsmith/ship/program_run.h"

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

// Standard input ("-") where a BPS patch, or the file one reads, is given:
// read once, and for BPS put in a private folder, since the decoder reads
// its files where they are (a patch twice). What is not BPS stays in
// Contents() for the caller.
class PipedFile {
 public:
  // False with the message when standard input cannot be read.
  bool Read(std::string& error);
  bool IsBps() const { return patch::bps::HasHeader(bytes_); }
  const Bytes& Contents() const { return bytes_; }
  // The bytes put in the folder under name, and let go of here: false with
  // the message when they cannot be written.
  bool Keep(const std::string& name, std::string& error);
  const std::string& Path() const { return path_; }
  // text with the folder's file named as the user gave it, as standard input.
  std::string Shown(std::string text) const;

 private:
  Bytes bytes_;
  std::optional<TempFolder> folder_;
  std::string path_;
};

// "the patch ..., at byte 0x..." or "NAME is not the file ...": what a fault
// means for the files given.
std::string BpsFaultMessage(const patch::bps::Report& report, const fs::path& patch, const fs::path& original);

}  // namespace stubsmith
