#include "music/device/player.h"

#include <new>

#include "music/core/song.h"
#include "music/device/source_platform.h"

namespace music {
namespace {

// The teardown at the end of the order list with stop-at-end. The device and
// the heap go first; the worker's handle is forgotten last. Run on the worker,
// that order settles both open points without a lock:
// - whoever exchanges `worker` to 0 owns the handle: the worker releases its
//   own handle when it gets there first, otherwise a MusicStop holds it and
//   waits for the thread, which by then only has this function to finish;
// - so a MusicStop never touches device or heap while this runs, and
//   WaveOut::Close hands the handle to one closer only.
// Pinned by PlayerTest.StopAtEndEndsWorkerAndClosesDeviceOnce and
// PlayerTest.StopRacingTheEndOfTheSongClosesOnce.
void EndAtOrderListEnd(PlayerState& player, bool onWorker) {
  player.stopRequest.store(1);
  player.ring.blockIndex.store(0, std::memory_order_release);
  player.out.Close();  // the sound still waiting in the ring is dropped
  player.heap.Destroy();
  if (onWorker) {
    WorkerHandle self = player.worker.exchange(0);
    if (self != 0) ReleaseWorker(self);
  }
}

void WorkerBody(void* argument) { OutputWorker(*static_cast<PlayerState*>(argument)); }

// The song's blocks for the ring, until stopRequest is raised.
struct SongFeed {
  PlayerState& player;
  bool Fill(uint32_t, int16_t* block) { return RenderBlock(player.render, block) == BlockResult::Rendered; }
  bool Done() { return player.stopRequest.load() != 0; }
};

// Loads the bytes of the source the flags choose; bit 0 wins over bit 1.
bool LoadFromSource(PlayerState& player, const void* source, uintptr_t length, uint32_t flags) {
  const char* name = static_cast<const char*>(source);
  const bytes::ByteSpan module =
      (flags & FromMemory) ? bytes::ByteSpan(static_cast<const uint8_t*>(source), static_cast<uint32_t>(length))
      : (flags & FromFile) ? ReadFileInto(name, player.heap)
                           : ResourceBytes(name, length);
  // A fresh record, so nothing of an earlier song survives into this one.
  player.render.song = SongState{};
  return LoadModule(player.render.song, module, player.heap) == LoadError::Ok;
}

const void* Fail(PlayerState& player) {
  MusicStop(player);
  return nullptr;
}

}  // namespace

void OutputWorker(PlayerState& player) {
  SongFeed feed{player};
  if (PlayRing(player.out, player.ring, feed) == RingEnd::FeedEnded) EndAtOrderListEnd(player, true);
}

const void* MusicStart(PlayerState& player, const void* source, uintptr_t length, uint32_t flags) {
  MusicStop(player);
  if (source == nullptr) return nullptr;
  player.render.stopAtEnd = (flags & StopAtEnd) != 0;
  player.out.Open();
  if (!player.heap.Create()) return Fail(player);
  if (!LoadFromSource(player, source, length, flags)) return Fail(player);
  player.out.Prepare(player.ring.blocks);
  // The pre-fill: the whole ring, unless the song ends first (BlockIndex is
  // then 0 and the device closed, so the write below fails).
  SongFeed feed{player};
  if (!PrefillRing(player.ring, feed)) EndAtOrderListEnd(player, false);
  player.stopRequest.store(0);
  if (!player.out.Write()) return Fail(player);
  player.entry = WorkerEntry{WorkerBody, &player};
  WorkerHandle worker = StartWorkerThread(player.entry);
  if (worker == 0) return Fail(player);
  // Raised before the handle is published: until then the worker cannot
  // release it, even if the song ends at once.
  RaiseWorkerPriority(worker);
  player.worker.store(worker);
  return player.out.HandleAddress();
}

void MusicStop(PlayerState& player) {
  WorkerHandle worker = player.worker.exchange(0);
  if (worker != 0) {
    player.stopRequest.store(1);
    JoinWorker(worker);
  }
  player.ring.blockIndex.store(0, std::memory_order_release);
  player.out.Close();
  player.heap.Destroy();
}

namespace {
// Never destroyed: the program does not stop its music, and the worker may
// still be rendering while the runtime runs its exit handlers. Built during
// static initialisation, so no guard of a function-local static is involved.
alignas(PlayerState) unsigned char programStorage[sizeof(PlayerState)];
PlayerState* const programPlayer = new (programStorage) PlayerState;
}  // namespace

PlayerState& ProgramPlayer() { return *programPlayer; }

const void* MusicStart(const void* source, uintptr_t length, uint32_t flags) {
  return MusicStart(ProgramPlayer(), source, length, flags);
}

void MusicStop() { MusicStop(ProgramPlayer()); }

}  // namespace music
