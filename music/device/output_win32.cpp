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

// WINMM is no KnownDLL: imported or loaded by name, Windows would take a
// winmm.dll from the program's folder (a download's folder) first. So it is
// loaded from the system folder only and called through the addresses got.
struct Winmm {
  decltype(&waveOutOpen) open;
  decltype(&waveOutPrepareHeader) prepare;
  decltype(&waveOutWrite) write;
  decltype(&waveOutGetPosition) position;
  decltype(&waveOutReset) reset;
  decltype(&waveOutUnprepareHeader) unprepare;
  decltype(&waveOutClose) close;
};

HMODULE LoadFromSystemFolder() {
  HMODULE module = LoadLibraryExW(L"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module != nullptr) return module;
  // Windows 7 without the update that knows the flag: the full path, and the
  // DLL's own dependencies looked for beside it rather than beside us.
  wchar_t path[MAX_PATH + 16];
  UINT length = GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  lstrcpyW(path + length, L"\\winmm.dll");
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <typename Function>
bool Bind(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

// The table, or nullptr when WINMM cannot be had: then no device opens and
// the program plays no music, as with a machine without a sound device. Only
// Open loads it, and only the thread that starts the player calls Open.
const Winmm* Calls() {
  static Winmm calls;
  static int state = 0;  // 0 not tried, 1 loaded, 2 failed
  if (state == 0) {
    HMODULE m = LoadFromSystemFolder();
    bool ok = m != nullptr && Bind(m, "waveOutOpen", calls.open) && Bind(m, "waveOutPrepareHeader", calls.prepare) &&
              Bind(m, "waveOutWrite", calls.write) && Bind(m, "waveOutGetPosition", calls.position) &&
              Bind(m, "waveOutReset", calls.reset) && Bind(m, "waveOutUnprepareHeader", calls.unprepare) &&
              Bind(m, "waveOutClose", calls.close);
    state = ok ? 1 : 2;
  }
  return state == 1 ? &calls : nullptr;
}

DWORD WINAPI WorkerTrampoline(LPVOID parameter) {
  WorkerEntry& entry = *static_cast<WorkerEntry*>(parameter);
  entry.body(entry.argument);
  return 0;
}

}  // namespace

void WaveOut::Open() {
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = kOutputChannels;
  format.nSamplesPerSec = kOutputRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = kFrameBytes;
  format.nAvgBytesPerSec = kOutputRate * kFrameBytes;
  HWAVEOUT device = nullptr;
  // Not checked: a device that did not open makes the later write fail.
  const Winmm* winmm = Calls();
  if (winmm == nullptr || winmm->open(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
    device = nullptr;
  handle_.store(device);
}

void WaveOut::Prepare(void* ring) {
  WAVEHDR& header = *new (record_) WAVEHDR{};
  header.lpData = static_cast<LPSTR>(ring);
  header.dwBufferLength = kRingBytes;
  header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;  // 12: the device loops the ring
  header.dwLoops = 0xFFFFFFFF;
  void* device = handle_.load();
  if (device != nullptr) Calls()->prepare(AsDevice(device), &header, sizeof(WAVEHDR));  // errors ignored
}

bool WaveOut::Write() {
  void* device = handle_.load();
  if (device == nullptr) return false;
  return Calls()->write(AsDevice(device), &Header(record_), sizeof(WAVEHDR)) == MMSYSERR_NOERROR;
}

uint32_t WaveOut::PlayedBytes() {
  MMTIME time = {};
  time.wType = TIME_BYTES;
  void* device = handle_.load();
  if (device != nullptr) Calls()->position(AsDevice(device), &time, sizeof(time));  // errors ignored
  // A device may answer in another format than asked for; those with a plain
  // scale to bytes are converted, so the worker still follows the device.
  switch (time.wType) {
    case TIME_SAMPLES: return time.u.sample * kFrameBytes;
    case TIME_MS: return time.u.ms * (kOutputRate / 1000 * kFrameBytes);
    default: return time.u.cb;
  }
}

void WaveOut::Close() {
  void* device = handle_.exchange(nullptr);
  if (device == nullptr) return;
  const Winmm& winmm = *Calls();  // loaded: the device opened
  winmm.reset(AsDevice(device));
  winmm.unprepare(AsDevice(device), &Header(record_), sizeof(WAVEHDR));
  winmm.close(AsDevice(device));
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
