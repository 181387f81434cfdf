// Posix backend: a stand-in device that records its calls and reports the play
// position the test sets, and the worker as a pthread.
#include <pthread.h>
#include <time.h>

#include "music/output.h"

namespace music {
namespace {

static_assert(sizeof(pthread_t) <= sizeof(WorkerHandle), "a thread id fits the handle word");

void* WorkerTrampoline(void* parameter) {
  WorkerEntry& entry = *static_cast<WorkerEntry*>(parameter);
  entry.body(entry.argument);
  return nullptr;
}

}  // namespace

void WaveOut::Open() {
  if (standIn.failOpen.load()) {
    handle_.store(nullptr);
    return;
  }
  standIn.Record('O');
  standIn.playedBytes.store(0);  // a freshly opened device starts at 0, as waveOut does
  handle_.store(&standIn);
}

void WaveOut::Prepare(void* ring) {
  if (handle_.load() == nullptr) return;
  standIn.Record('P');
  standIn.ring = ring;
  standIn.ringBytes = kRingBytes;
}

bool WaveOut::Write() {
  if (handle_.load() == nullptr || standIn.failWrite.load()) return false;
  standIn.Record('W');
  return true;
}

uint32_t WaveOut::PlayedBytes() {
  standIn.positionQueries++;
  return handle_.load() == nullptr ? 0 : standIn.playedBytes.load();
}

void WaveOut::Close() {
  if (handle_.exchange(nullptr) == nullptr) return;
  standIn.Record('R');
  standIn.Record('U');
  standIn.Record('C');
}

WorkerHandle StartWorkerThread(WorkerEntry& entry) {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, WorkerTrampoline, &entry) != 0) return 0;
  return static_cast<WorkerHandle>(thread);
}

// Real-time scheduling needs privileges the tests do not have; the stand-in
// plays nothing, so the default priority serves.
void RaiseWorkerPriority(WorkerHandle) {}

void JoinWorker(WorkerHandle worker) { pthread_join(static_cast<pthread_t>(worker), nullptr); }

void ReleaseWorker(WorkerHandle worker) { pthread_detach(static_cast<pthread_t>(worker)); }

void SleepMilliseconds(uint32_t ms) {
  timespec pause = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

}  // namespace music
