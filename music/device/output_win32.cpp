// WinMM backend of the wave output and the worker thread.
#include <windows.h>
#include <mmsystem.h>

#include <new>

#include "music/device/output.h"

namespace music {
namespace {

static_assert(sizeof(WAVEHDR) <= WaveOut::kRecordBytes, "the wave header fits the space WaveOut keeps");

WAVEHDR& Header(unsigned char* storage) { return *reinterpret_cast<WAVEHDR*>(storage); }

HWAVEOUT AsDevice(void* handle) { return static_cast<HWAVEOUT>(handle); }

DWORD WINAPI WorkerTrampoline(LPVOID parameter) {
  WorkerEntry& entry = *static_cast<WorkerEntry*>(parameter);
  entry.body(entry.argument);
  return 0;
}

}  // namespace

void WaveOut::Open() {
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 48000;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = 192000;
  HWAVEOUT device = nullptr;
  // Not checked: a device that did not open makes the later write fail.
  if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) device = nullptr;
  handle_.store(device);
}

void WaveOut::Prepare(void* ring) {
  WAVEHDR& header = *new (record_) WAVEHDR{};
  header.lpData = static_cast<LPSTR>(ring);
  header.dwBufferLength = kRingBytes;
  header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;  // 12: the device loops the ring
  header.dwLoops = 0xFFFFFFFF;
  void* device = handle_.load();
  if (device != nullptr) waveOutPrepareHeader(AsDevice(device), &header, sizeof(WAVEHDR));  // errors ignored
}

bool WaveOut::Write() {
  void* device = handle_.load();
  if (device == nullptr) return false;
  return waveOutWrite(AsDevice(device), &Header(record_), sizeof(WAVEHDR)) == MMSYSERR_NOERROR;
}

uint32_t WaveOut::PlayedBytes() {
  MMTIME time = {};
  time.wType = TIME_BYTES;
  void* device = handle_.load();
  if (device != nullptr) waveOutGetPosition(AsDevice(device), &time, sizeof(time));  // errors ignored
  // A device may answer in another format than asked for; those with a plain
  // scale to bytes are converted, so the worker still follows the device.
  switch (time.wType) {
    case TIME_SAMPLES: return time.u.sample * 4;
    case TIME_MS: return time.u.ms * 192;
    default: return time.u.cb;
  }
}

void WaveOut::Close() {
  void* device = handle_.exchange(nullptr);
  if (device == nullptr) return;
  waveOutReset(AsDevice(device));
  waveOutUnprepareHeader(AsDevice(device), &Header(record_), sizeof(WAVEHDR));
  waveOutClose(AsDevice(device));
}

WorkerHandle StartWorkerThread(WorkerEntry& entry) {
  HANDLE thread = CreateThread(nullptr, 0, WorkerTrampoline, &entry, 0, nullptr);
  return reinterpret_cast<WorkerHandle>(thread);
}

void RaiseWorkerPriority(WorkerHandle worker) {
  SetThreadPriority(reinterpret_cast<HANDLE>(worker), THREAD_PRIORITY_TIME_CRITICAL);
}

void JoinWorker(WorkerHandle worker) {
  WaitForSingleObject(reinterpret_cast<HANDLE>(worker), INFINITE);
  CloseHandle(reinterpret_cast<HANDLE>(worker));
}

void ReleaseWorker(WorkerHandle worker) { CloseHandle(reinterpret_cast<HANDLE>(worker)); }

void SleepMilliseconds(uint32_t ms) { Sleep(ms); }

}  // namespace music
