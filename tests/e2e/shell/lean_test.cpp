// Exercises shell/lean_libstdcxx.cpp the way the standard library uses it:
// guarded static locals and exceptions, from several threads at once. Its
// pthread stand-ins must accept every static initialiser the library uses
// (the guard's mutex is a recursive one), or this program crashes.
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Counted {
  Counted() : value(static_cast<int>(GetTickCount() % 7) + 100) { InterlockedIncrement(&made); }
  int value;
  static LONG made;
};
LONG Counted::made = 0;

int GuardedValue() {
  static Counted once;  // the guard: __cxa_guard_acquire and its mutex
  return once.value;
}

LONG failures = 0;

DWORD WINAPI Work(void*) {
  for (int i = 0; i < 2000; ++i) {
    if (GuardedValue() < 100) InterlockedIncrement(&failures);
    try {
      std::vector<int> v(3);
      (void)v.at(static_cast<size_t>(i % 5 + 3));  // always out of range
      InterlockedIncrement(&failures);
    } catch (const std::exception& e) {
      if (std::string(e.what()).empty()) InterlockedIncrement(&failures);
    }
    try {
      throw std::runtime_error("thrown");
    } catch (const std::exception&) {
    }
  }
  return 0;
}

}  // namespace

int main() {
  HANDLE threads[4];
  for (HANDLE& t : threads) t = CreateThread(nullptr, 0, Work, nullptr, 0, nullptr);
  WaitForMultipleObjects(4, threads, TRUE, INFINITE);
  for (HANDLE t : threads) CloseHandle(t);
  if (failures != 0 || Counted::made != 1) {
    std::printf("failures %ld, static made %ld times\n", failures, Counted::made);
    return 1;
  }
  std::printf("ok\n");
  return 0;
}
