// Live play in xmrender.exe: the program's own wave output (music/device),
// which loops the renderer's 64 KiB ring while the blocks behind the play
// position are rendered anew, as the program's worker does; here on the
// main thread, which has nothing else to do.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "music/device/output.h"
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

// The ring's slots filled with the plan's next blocks, or with silence once
// the plan is done: the ring plays on until the device is closed, a little
// after the last frame.
struct RingFiller {
  SongRenderer& song;
  const Plan& plan;
  PlayResult& result;
  uint8_t* ring;
  uint64_t rendered = 0;                            // frames in the ring so far, from the song's start
  bool done = false;                                // the plan's frames are all in the ring
  PlayPosition positions[music::kRingBlocks] = {};  // where the song was at each slot's block

  void Fill(uint32_t slot) {
    uint8_t* bytes = ring + slot * kBlockBytes;
    const uint8_t* block = done ? nullptr : song.Next();
    if (block == nullptr) {
      result.render.ended = result.render.ended || !done;
      done = true;
      std::memset(bytes, 0, kBlockBytes);
      return;
    }
    const uint64_t left = plan.frames - rendered;
    const uint32_t frames = left < kBlockFrames ? static_cast<uint32_t>(left) : kBlockFrames;
    TakeLevels(block, frames, result.render);
    positions[slot] = PositionOf(song.Song(), rendered);
    std::memset(bytes + frames * music::kFrameBytes, 0, (kBlockFrames - frames) * music::kFrameBytes);
    rendered += frames;
    done = rendered >= plan.frames;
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

  RingFiller ring{song, plan, result, song.Ring()};
  const music::SongState& state = song.Song();
  for (uint32_t slot = 0; slot < music::kRingBlocks; ++slot) ring.Fill(slot);
  out.Prepare(ring.ring);
  if (!out.Write()) {
    out.Close();
    result.noDevice = true;
    result.why = "no sound device: the system's default wave output refused to play";
    return result;
  }
  result.ok = true;
  // The device counts bytes from the write; the ring's slot `next` is the one
  // rendered after the others, each time the device has moved past it.
  uint64_t filled = music::kRingBlocks;  // blocks given to the device
  uint64_t played = 0;                   // frames, unwrapped from the device's 32-bit count
  uint32_t lastBytes = 0, lastShown = 0;
  for (;;) {
    Sleep(music::kWorkerWakeMs);
    const uint32_t bytes = out.PlayedBytes();
    played += (bytes - lastBytes) / music::kFrameBytes;
    lastBytes = bytes - (bytes - lastBytes) % music::kFrameBytes;
    if (stopRequested.load() || (ring.done && played >= ring.rendered + kTailFrames)) break;
    while ((filled - music::kRingBlocks + 1) * kBlockFrames <= played) {
      ring.Fill(static_cast<uint32_t>(filled % music::kRingBlocks));
      ++filled;
    }
    if (progress && played < ring.rendered && GetTickCount() - lastShown >= 100) {
      lastShown = GetTickCount();
      PlayPosition at = ring.positions[(played / kBlockFrames) % music::kRingBlocks];
      at.frames = played;
      std::fprintf(stderr, "\rxmrender: %s  ", ProgressText(at, state.songLength).c_str());
    }
  }
  result.interrupted = stopRequested.load();
  result.render.frames = played < ring.rendered ? played : ring.rendered;
  out.Close();
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  if (progress) std::fputc('\n', stderr);
  return result;
}

}  // namespace xmrender
