#include "tools/common/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include "runtime/names.h"
#else
#include <unistd.h>
#endif

namespace tools {
namespace {

#ifdef _WIN32
using Char = wchar_t;
#else
using Char = char;
#endif

// Fixed slots, so that the handler reads them without allocating or locking:
// a slot's name is complete before it is marked used.
constexpr int kSlots = 32;
constexpr size_t kNameLength = 4096;
struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 a file, 3 a folder
  Char name[kNameLength];
};
Slot slots[kSlots];

std::atomic<int> caught{0};
std::atomic<int> holds{0};

void RemoveLeftovers() {
  for (int pass = 2; pass <= 3; ++pass)  // files first: a folder goes once empty
    for (Slot& s : slots)
      if (s.state.load() == pass) {
#ifdef _WIN32
        pass == 2 ? DeleteFileW(s.name) : RemoveDirectoryW(s.name);
#else
        pass == 2 ? unlink(s.name) : rmdir(s.name);
#endif
      }
}

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  caught.store(SIGINT);
  // The program's own thread ends the run at its next look (ending the
  // process from here, in the middle of its writes, can bring the C
  // runtime down with it); work that never looks is ended from here after
  // a while, and a closed console gives a few seconds in all.
  for (int waited = 0; waited < 3000 || holds.load() > 0; waited += 10) {
    Sleep(10);
    if (holds.load() > 0 && event != CTRL_CLOSE_EVENT) return TRUE;
  }
  EndAsInterrupted();
}
#else
extern "C" void OnSignal(int signal) {
  caught.store(signal);
  if (holds.load() > 0) return;
  EndAsInterrupted();
}
#endif

}  // namespace

void CatchInterrupts() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // SIGPIPE too: a reader that goes away (stubsmith ... -o - | head) ends
  // the run as before, without leaving its private folder behind.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&action.sa_mask, s);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction before {};
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
#endif
}

int Interrupted() { return caught.load(); }

void EndAsInterrupted() {
  RemoveLeftovers();
#ifdef _WIN32
  ExitProcess(STATUS_CONTROL_C_EXIT);
#else
  const int signal = caught.load() != 0 ? caught.load() : SIGINT;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);  // only if the default action did not end it
#endif
}

void EndIfInterrupted() {
  if (caught.load() != 0 && holds.load() == 0) EndAsInterrupted();
}

HoldInterrupts::HoldInterrupts() { holds.fetch_add(1); }

void HoldInterrupts::Release() {
  if (held_) holds.fetch_sub(1);
  held_ = false;
}

HoldInterrupts::~HoldInterrupts() {
  const bool last = held_ && holds.load() == 1;
  Release();
  if (last && Interrupted() != 0) EndAsInterrupted();
}

int AddLeftover(const std::string& name, bool folder) {
#ifdef _WIN32
  const std::wstring native = rtl::Wide(name);
#else
  const std::string& native = name;
#endif
  if (native.size() >= kNameLength) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int free = 0;
    if (!slots[i].state.compare_exchange_strong(free, 1)) continue;
    std::memcpy(slots[i].name, native.c_str(), (native.size() + 1) * sizeof(Char));
    slots[i].state.store(folder ? 3 : 2);
    return i;
  }
  return -1;
}

void DropLeftover(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].state.store(0);
}

}  // namespace tools
