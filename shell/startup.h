// What start-up decides, apart from the window that shows it: the check
// record, the information panel's text and the music to play, from the
// program's own image and the files in the start directory. Portable, so
// that every decision is tested natively and any front end makes the same
// ones; OnStartup only asks and shows.
#pragma once

#include <optional>
#include <string>

#include "common/byte_reader.h"
#include "patch/file_check.h"

namespace startup {

// The program's own image, as far as start-up reads it: its RT_RCDATA
// resource name, true and its bytes where they lie, or false. (A plain
// function rather than an interface: patcher.exe pays for every byte.)
using ProgramImage = bool (*)(const char* name, bytes::ByteSpan& data);

// The patch name: the program's file name without its extension
// (C:\Games\Fix.exe gives Fix), the rule stubsmith names the companions by.
std::string PatchNameOfProgram(const std::string& programPath);

// The check record of a verified copy; the plain program's zero-filled one
// (or none at all) gives nothing.
std::optional<patch::CheckRecord> CheckOfProgram(ProgramImage image);

// The information panel. The memo shows infoText up to its first zero byte,
// then appended.
struct InfoPanel {
  int infoFileFound = 0;  // 1 when the companion text file is in the start directory
  std::string infoText;   // the companion's bytes, else the copy's embedded text, else empty
  std::string appended;   // the built-in lines, when the copy has neither text
};

// Reads the companion text (patch name + ".txt") from the current directory:
// one that cannot be read leaves the text empty, and an image that carries a
// text of its own shows that when there is no companion. dateLine is the
// program's 42-character creation-date line.
InfoPanel FillInfoPanel(const std::string& programPath, ProgramImage image, const char* dateLine);

// The background music: the companion module in the current directory comes
// first, then the module the copy carries inside, else none.
struct MusicChoice {
  enum class From { None, Companion, Embedded } from = From::None;
  std::string file;  // the companion's name, with From::Companion
};
MusicChoice ChooseMusic(const std::string& patchName, ProgramImage image);

}  // namespace startup
