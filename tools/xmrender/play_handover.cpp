// The fully static xmrender's live play: xmrender-play, beside it, linked to
// the C library that loading libasound needs, takes over the command line.
// Rendering to a file keeps the start-up of a static program.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/xmrender/play.h"

namespace xmrender {

bool HandOverPlay(char** argv, std::string& why) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string player = (ec ? std::filesystem::path(argv[0]).parent_path() : self.parent_path()) / "xmrender-play";
  execv(player.c_str(), argv);
  why = "no sound device: live play needs " + player + " beside xmrender (" + std::strerror(errno) + ")";
  return false;
}

// Never called: the process is xmrender-play's by the time a song plays.
PlayResult PlayLive(SongRenderer&, const Plan&, bool) { return {}; }
void EndAsInterrupted() {}

}  // namespace xmrender
