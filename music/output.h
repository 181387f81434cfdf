// The audio path under the player: the wave output device that loops the ring,
// and the worker thread that refills it. One interface, two backends: WinMM on
// win32, and on posix a stand-in device whose play position a test advances.
#pragma once

#include <atomic>
#include <cstdint>
#ifndef _WIN32
#include <string>
#endif

namespace music {

constexpr uint32_t kBlockBytes = 4096;                     // 1024 frames x 4 bytes
constexpr uint32_t kRingBytes = kBlockBytes * 16;          // 65536
constexpr uint32_t kWorkerWakeMs = 5;

#ifndef _WIN32
// What the posix stand-in records, so tests can see every device call.
struct StandInDevice {
  std::atomic<uint32_t> playedBytes{0};  // advanced by the test
  std::atomic<bool> failOpen{false};
  std::atomic<bool> failWrite{false};
  std::atomic<uint32_t> positionQueries{0};
  const void* ring = nullptr;  // what the last prepare described
  uint32_t ringBytes = 0;

  // One letter per call that reached an open device: O open, P prepare,
  // W write, R reset, U unprepare, C close. Either thread may record.
  void Record(char event) {
    uint32_t at = eventCount.fetch_add(1);
    if (at < sizeof events) events[at] = event;
  }
  std::string Events() const {
    uint32_t n = eventCount.load();
    return std::string(events, n < sizeof events ? n : sizeof events);
  }
  char events[256] = {};
  std::atomic<uint32_t> eventCount{0};
};
#endif

// The looping wave output: 48000 Hz, 16-bit, stereo, one 64 KiB header.
class WaveOut {
 public:
  WaveOut() = default;
  WaveOut(const WaveOut&) = delete;
  WaveOut& operator=(const WaveOut&) = delete;

  void Open();                           // waveOutOpen on the default device; unchecked
  void Prepare(void* ring);              // fills the looping header and prepares it
  bool Write();                          // false when the device is not open or refuses
  uint32_t PlayedBytes();                // bytes played since the write
  // Forgets the handle first, then resets, unprepares and closes. Whoever
  // takes the handle closes it, so two closers never close it twice.
  void Close();
  bool IsOpen() const { return handle_.load() != nullptr; }
  // MusicStart's result: the address of the device handle.
  const void* HandleAddress() const { return &handle_; }

#ifndef _WIN32
  StandInDevice standIn;
#endif

 private:
  std::atomic<void*> handle_{nullptr};
  // The platform's wave header (WAVEHDR on win32), kept here so that it lives
  // exactly as long as the player state.
  alignas(8) unsigned char header_[64] = {};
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
