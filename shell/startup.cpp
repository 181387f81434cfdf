#include "shell/startup.h"

#include "common/shipped_copy.h"
#include "music/core/module_format.h"
#include "runtime/fs.h"
#include "runtime/io.h"
#include "runtime/names.h"

namespace startup {

std::string PatchNameOfProgram(const std::string& programPath) {
  return shipped::PatchNameOf(rtl::FileNamePart(programPath));
}

std::optional<patch::CheckRecord> CheckOfProgram(ProgramImage image) {
  bytes::ByteSpan data;
  if (!image(patch::kCheckResourceName, data)) return std::nullopt;
  return patch::DecodeCheckRecord(data.data(), data.size());
}

InfoPanel FillInfoPanel(const std::string& programPath, ProgramImage image, const char* dateLine) {
  InfoPanel panel;
  const std::string patchName = PatchNameOfProgram(programPath);
  const std::string infoName = patchName + ".txt";
  panel.infoFileFound = rtl::FileExists(infoName) ? 1 : 0;
  // An information file that cannot be read leaves the memo empty; any other
  // failure is the top-level report's.
  try {
    panel.infoText = rtl::ReadWholeFile(infoName);
  } catch (const rtl::IoError&) {
    panel.infoText.clear();
  }
  if (panel.infoFileFound != 0) return panel;
  bytes::ByteSpan embedded;
  if (image(shipped::kEmbeddedTextName, embedded)) {
    panel.infoText.assign(reinterpret_cast<const char*>(embedded.data()), embedded.size());
    return panel;
  }
  const int64_t size = rtl::FileSizeOf(programPath);  // -1 when absent: shown as 0
  std::string& lines = panel.appended;
  lines =
      " The following executable patch was created by\r\n"
      " Velmoor's stubsmith program!\r\n"
      " Parameters:\r\n";
  lines.append(dateLine, 42);
  lines += " The size of the patch: ";
  lines += rtl::DecimalText(size < 0 ? 0 : size);
  lines += " bites\r\n";
  lines += " Name of patch: ";
  lines += rtl::DisplayName(patchName);
  lines += ".exe";
  return panel;
}

MusicChoice ChooseMusic(const std::string& patchName, ProgramImage image) {
  MusicChoice music;
  const std::string name = patchName + music::kCompanionExtension;
  bytes::ByteSpan embedded;
  if (rtl::FileExists(name)) {
    music.from = MusicChoice::From::Companion;
    music.file = name;
  } else if (image(shipped::kEmbeddedMusicName, embedded)) {
    music.from = MusicChoice::From::Embedded;
  }
  return music;
}

}  // namespace startup
