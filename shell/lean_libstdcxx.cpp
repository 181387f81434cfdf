// Keeps patcher.exe small. The standard library's own error paths would link
// in its demangler (from the verbose terminate handler) and a second,
// reference-counted string type with the stdexcept classes (from the
// std::__throw_* helpers): about 90 KiB of a 360 KiB budget (res/size_ledger.txt
// says where the rest goes), for failures that this program can only report.
// Defining the helpers here makes the linker take ours instead; each raises
// LibraryFailure, which the dispatch boundary reports like any other error.
//
// Likewise, with the posix thread model the library's exception allocator and
// its guard for static locals lock, and its thread-local storage keys its
// per-thread state, through ten pthread calls, which would
// pull in a whole threads library (about 32 KiB). They are provided below over
// Win32's critical sections, condition variables and interlocked words. A
// future library that needs more of them fails to link (duplicate symbols),
// it does not misbehave.
#define _WIN32_WINNT 0x0600  // condition variables
#include <windows.h>

#include <cstdint>

#include <bits/functexcept.h>

#include <exception>
#include <new>

namespace {

class LibraryFailure : public std::exception {
 public:
  explicit LibraryFailure(const char* text) : text_(text) {}
  const char* what() const noexcept override { return text_; }

 private:
  const char* text_;
};

}  // namespace

namespace __gnu_cxx {
// terminate() only follows a fault inside the error handling itself.
void __verbose_terminate_handler() { ExitProcess(1); }
}  // namespace __gnu_cxx

namespace std {
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_alloc(); }
void __throw_bad_cast() { throw LibraryFailure("Invalid type cast"); }
void __throw_bad_typeid() { throw LibraryFailure("Invalid type id"); }
void __throw_bad_function_call() { throw LibraryFailure("Empty function called"); }
void __throw_logic_error(const char* s) { throw LibraryFailure(s); }
void __throw_domain_error(const char* s) { throw LibraryFailure(s); }
void __throw_invalid_argument(const char* s) { throw LibraryFailure(s); }
void __throw_length_error(const char* s) { throw LibraryFailure(s); }
void __throw_out_of_range(const char* s) { throw LibraryFailure(s); }
void __throw_out_of_range_fmt(const char* s, ...) { throw LibraryFailure(s); }
void __throw_runtime_error(const char* s) { throw LibraryFailure(s); }
void __throw_range_error(const char* s) { throw LibraryFailure(s); }
void __throw_overflow_error(const char* s) { throw LibraryFailure(s); }
void __throw_underflow_error(const char* s) { throw LibraryFailure(s); }
void __throw_system_error(int) { throw LibraryFailure("System error"); }
}  // namespace std

// The thread library's types, as the standard library was compiled against
// them: one pointer-sized word per mutex and condition, 0 or a small negative
// static initialiser until first use, and a long per once-flag (0 initially).
namespace {

// The static initialisers: -1 plain, -2 recursive, -3 error-checking mutex
// (a critical section serves all three: it is recursive), -1 condition.
bool Unmade(intptr_t word) { return word == 0 || (word >= -3 && word <= -1); }

template <class T, void (*Init)(T*)>
T* Lazily(intptr_t* word) {
  intptr_t seen = InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(word), 0, 0);
  if (!Unmade(seen)) return reinterpret_cast<T*>(seen);
  auto* made = static_cast<T*>(HeapAlloc(GetProcessHeap(), 0, sizeof(T)));
  Init(made);
  intptr_t before = InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(word), reinterpret_cast<LONG>(made),
                                               static_cast<LONG>(seen));
  if (before == seen) return made;
  HeapFree(GetProcessHeap(), 0, made);  // another thread was first
  return reinterpret_cast<T*>(before);
}

void InitSection(CRITICAL_SECTION* cs) { InitializeCriticalSection(cs); }
void InitCondition(CONDITION_VARIABLE* cv) { InitializeConditionVariable(cv); }
CRITICAL_SECTION* Section(intptr_t* m) { return Lazily<CRITICAL_SECTION, InitSection>(m); }
CONDITION_VARIABLE* Condition(intptr_t* c) { return Lazily<CONDITION_VARIABLE, InitCondition>(c); }

}  // namespace

extern "C" {

int pthread_mutex_init(intptr_t* m, const void* /*attributes: the library passes none*/) {
  *m = -1;
  Section(m);
  return 0;
}

int pthread_mutex_destroy(intptr_t* m) {
  if (!Unmade(*m)) {
    DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(*m));
    HeapFree(GetProcessHeap(), 0, reinterpret_cast<void*>(*m));
  }
  *m = -1;
  return 0;
}

int pthread_mutex_lock(intptr_t* m) {
  EnterCriticalSection(Section(m));
  return 0;
}

int pthread_mutex_unlock(intptr_t* m) {
  LeaveCriticalSection(Section(m));
  return 0;
}

int pthread_cond_wait(intptr_t* c, intptr_t* m) {
  SleepConditionVariableCS(Condition(c), Section(m), INFINITE);
  return 0;
}

int pthread_cond_broadcast(intptr_t* c) {
  WakeAllConditionVariable(Condition(c));
  return 0;
}

// 0: not run, 1: running on some thread, 2: done.
int pthread_once(volatile LONG* once, void (*routine)()) {
  if (InterlockedCompareExchange(once, 1, 0) == 0) {
    routine();
    InterlockedExchange(once, 2);
    return 0;
  }
  while (InterlockedCompareExchange(once, 2, 2) != 2) Sleep(0);
  return 0;
}

// Thread-local keys for the library's per-thread exception state. The
// destructor is not run at thread exit: this program's two threads live as
// long as the process.
int pthread_key_create(DWORD* key, void (* /*destructor*/)(void*)) {
  *key = TlsAlloc();
  return *key == TLS_OUT_OF_INDEXES ? 11 /* EAGAIN */ : 0;
}

void* pthread_getspecific(DWORD key) { return TlsGetValue(key); }

int pthread_setspecific(DWORD key, const void* value) {
  return TlsSetValue(key, const_cast<void*>(value)) ? 0 : 22 /* EINVAL */;
}

}  // extern "C"
