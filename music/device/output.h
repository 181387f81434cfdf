// The audio path under the player: the wave output device that loops the ring,
// and the worker thread that refills it. WinMM on win32; on posix the tests
// bring a stand-in device of their own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "music/core/output_format.h"

namespace music {

constexpr uint32_t kWorkerWakeMs = 5;

// The looping wave output: 48000 Hz, 16-bit, stereo, one 64 KiB header.
class WaveOut {
 public:
  WaveOut() = default;
  WaveOut(const WaveOut&) = delete;
  WaveOut& operator=(const WaveOut&) = delete;

  void Open();               // waveOutOpen on the default device; unchecked
  void Prepare(void* ring);  // fills the looping header and prepares it
  bool Write();              // false when the device is not open or refuses
  uint32_t PlayedBytes();    // bytes played since the write
  // Forgets the handle first, then resets, unprepares and closes. Whoever
  // takes the handle closes it, so two closers never close it twice.
  void Close();
  bool IsOpen() const { return handle_.load() != nullptr; }
  // MusicStart's result: the address of the device handle.
  const void* HandleAddress() const { return &handle_; }

  // The device's own record (WAVEHDR on win32, the stand-in's on posix).
  void* DeviceRecord() { return record_; }
  static constexpr size_t kRecordBytes = 512;

 private:
  std::atomic<void*> handle_{nullptr};
  // Kept here so that it lives exactly as long as the player state.
  alignas(16) unsigned char record_[kRecordBytes] = {};
};

// The worker thread. The handle is a plain word so the player can pass its
// ownership around with one atomic exchange; 0 means none.
using WorkerHandle = uintptr_t;

struct WorkerEntry {
  void (*body)(void*);
  void* argument;
};

WorkerHandle StartWorkerThread(WorkerEntry& entry);  // runs at once; 0 on failure
void RaiseWorkerPriority(WorkerHandle worker);       // time-critical; errors ignored
void JoinWorker(WorkerHandle worker);                // waits for the end, releases the handle
void ReleaseWorker(WorkerHandle worker);             // releases without waiting
void SleepMilliseconds(uint32_t ms);

}  // namespace music
