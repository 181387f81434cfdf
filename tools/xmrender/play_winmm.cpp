// Live play in xmrender.exe: the program's own wave output and ring player
// (music/device), which loop a 64 KiB ring while the blocks behind the play
// position are rendered anew, as the program's worker does; here on the
// main thread, which has nothing else to do.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "music/device/output.h"
#include "music/device/ring.h"
#include "tools/xmrender/play.h"

namespace xmrender {
namespace {

std::atomic<bool> stopRequested{false};

// The device's position runs ahead of the sound: closing it as the position
// passes the last frame drops the end (under Wine some 50 ms). A quarter of a
// second of the ring's silence plays out first.
constexpr uint64_t kTailFrames = music::kOutputRate / 4;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  stopRequested.store(true);
  return TRUE;
}

// The program's ring player fed with the plan's blocks, then silence once
// the plan is done: the ring plays on until the device is closed, a little
// after the last frame. Done is asked every 5 ms: it follows the device's
// count, shows the progress line, and ends on Ctrl-C or after the tail.
struct PlanFeed {
  SongRenderer& song;
  const Plan& plan;
  PlayResult& result;
  music::WaveOut& out;
  const bool progress;
  uint64_t rendered = 0;                            // frames in the ring so far, from the song's start
  bool done = false;                                // the plan's frames are all in the ring
  PlayPosition positions[music::kRingBlocks] = {};  // where the song was at each slot's block
  uint64_t played = 0;                              // frames, unwrapped from the device's 32-bit count
  uint32_t lastBytes = 0, lastShown = 0;

  bool Fill(uint32_t slot, int16_t* into) {
    auto* bytes = reinterpret_cast<uint8_t*>(into);
    const uint8_t* block = done ? nullptr : song.Next();
    if (block == nullptr) {
      result.render.ended = result.render.ended || !done;
      done = true;
      std::memset(bytes, 0, kBlockBytes);
      return true;
    }
    const uint64_t left = plan.frames - rendered;
    const uint32_t frames = left < kBlockFrames ? static_cast<uint32_t>(left) : kBlockFrames;
    TakeLevels(block, frames, result.render);
    positions[slot] = PositionOf(song.Song(), rendered);
    std::memcpy(bytes, block, frames * music::kFrameBytes);
    std::memset(bytes + frames * music::kFrameBytes, 0, (kBlockFrames - frames) * music::kFrameBytes);
    rendered += frames;
    done = rendered >= plan.frames;
    return true;
  }

  bool Done() {
    const uint32_t bytes = out.PlayedBytes();
    played += (bytes - lastBytes) / music::kFrameBytes;
    lastBytes = bytes - (bytes - lastBytes) % music::kFrameBytes;
    if (stopRequested.load() || (done && played >= rendered + kTailFrames)) return true;
    if (progress && played < rendered && GetTickCount() - lastShown >= 100) {
      lastShown = GetTickCount();
      PlayPosition at = positions[(played / kBlockFrames) % music::kRingBlocks];
      at.frames = played;
      std::fprintf(stderr, "\rxmrender: %s  ", ProgressText(at, song.Song().songLength).c_str());
    }
    return false;
  }
};

}  // namespace

bool HandOverPlay(char**, std::string&) { return true; }

void EndAsInterrupted() { ExitProcess(STATUS_CONTROL_C_EXIT); }

PlayResult PlayLive(SongRenderer& song, const Plan& plan, bool progress) {
  PlayResult result;
  music::WaveOut out;
  out.Open();
  if (!out.IsOpen()) {
    result.noDevice = true;
    result.why = "no sound device: the system's default wave output did not open";
    return result;
  }
  result.render.load = song.Rewind(plan.StopAtEnd());
  if (result.render.load != music::LoadError::Ok) {
    out.Close();
    return result;
  }
  stopRequested.store(false);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);

  // The ring lives as long as the device plays it.
  static music::OutputRing ring;
  ring.blockIndex.store(0);
  PlanFeed feed{song, plan, result, out, progress};
  music::PrefillRing(ring, feed);
  out.Prepare(ring.blocks);
  if (!out.Write()) {
    out.Close();
    result.noDevice = true;
    result.why = "no sound device: the system's default wave output refused to play";
    return result;
  }
  result.ok = true;
  music::PlayRing(out, ring, feed);
  result.interrupted = stopRequested.load();
  result.render.frames = feed.played < feed.rendered ? feed.played : feed.rendered;
  out.Close();
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  if (progress) std::fputc('\n', stderr);
  return result;
}

}  // namespace xmrender
