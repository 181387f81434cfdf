// The win32 xmrender.exe renders files only: live play there would need a
// device path of its own beside the program's, for a tool that authors run
// mostly where the native build plays.
#include "tools/xmrender/play.h"

namespace xmrender {

bool HandOverPlay(char**, std::string&) { return true; }

PlayResult PlayLive(SongRenderer&, const Plan&, bool) {
  PlayResult result;
  result.noDevice = true;
  result.why = "no sound device: this build does not play live; render a WAV file (xmrender IN.xm OUT.wav)";
  return result;
}

void EndAsInterrupted() {}

}  // namespace xmrender
