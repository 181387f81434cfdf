// The music player's outside: MusicStart and MusicStop over one player state,
// the byte source chosen by the flags, the private heap, the looping wave
// output and the worker thread that refills it.
#pragma once

#include <atomic>
#include <cstdint>

#include "music/core/render.h"
#include "music/device/output.h"
#include "music/device/player_heap.h"
#include "music/device/ring.h"

namespace music {

// MusicStart flags. With neither of bits 0 and 1 the source is a resource.
constexpr uint32_t FromMemory = 1;
constexpr uint32_t FromFile = 2;
constexpr uint32_t StopAtEnd = 8;

// Everything one song needs. The program has one instance (ProgramPlayer);
// tests make their own. Only stopRequest, worker and the device handle (in
// out) and ring.blockIndex are shared with the worker thread, all atomics.
struct PlayerState {
  RenderState render;
  OutputRing ring;
  PlayerHeap heap;
  WaveOut out;
  std::atomic<WorkerHandle> worker{0};
  std::atomic<uint32_t> stopRequest{0};
  WorkerEntry entry{};
};

// Stops whatever plays, then loads and starts the song at `source`:
// FromMemory: bytes and their count; FromFile: a zero-terminated file name;
// otherwise a resource name with the module handle in `length`. Returns the
// address of the device handle, or null when nothing could be started. A
// null source only stops.
const void* MusicStart(PlayerState& player, const void* source, uintptr_t length, uint32_t flags);
// Ends the worker, closes the device and releases the module. Safe when idle.
void MusicStop(PlayerState& player);

// The worker's procedure: refills the ring behind the play position every 5 ms
// until stopRequest is raised or the song ends.
void OutputWorker(PlayerState& player);

// The program-wide player and its two operations.
PlayerState& ProgramPlayer();
const void* MusicStart(const void* source, uintptr_t length, uint32_t flags);
void MusicStop();

}  // namespace music
