#include "shell/music_start.h"

#include <cstdint>
#include <memory>

#include "common/shipped_copy.h"
#include "music/device/player.h"
#include "runtime/fs.h"
#include "runtime/io.h"

// Nothing here is caught: a module that cannot be opened (held without
// sharing) or that reads short raises rtl::IoError, which ends start-up with
// the top-level report. It is opened for reading only, so a read-only
// module (on a CD, say) plays like any other. A module the player rejects only
// leaves the program silent, so MusicStart's result is not looked at.
void StartBackgroundMusic(const startup::MusicChoice& choice) {
  using From = startup::MusicChoice::From;
  // A copy made to travel alone carries its module as a resource, which the
  // player reads where it lies: no copy of it is made.
  if (choice.from == From::Embedded) music::MusicStart(shipped::kEmbeddedMusicName, 0, 0);  // neither flag
  if (choice.from != From::Companion) return;
  const std::string& name = choice.file;
  rtl::File file;
  file.Open(name, rtl::File::Access::ReadOnly);
  const int64_t size = rtl::FileSizeOf(name);
  const size_t length = size > 0 ? static_cast<size_t>(size) : 0;
  std::unique_ptr<uint8_t[]> bytes(length > 0 ? new uint8_t[length] : nullptr);
  if (length > 0) file.Read(bytes.get(), length);
  file.Close();
  // An empty file hands over no address, which only stops the player.
  music::MusicStart(bytes.get(), static_cast<uint32_t>(length), music::FromMemory);
}
