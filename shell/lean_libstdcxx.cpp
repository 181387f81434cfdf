// Keeps patcher.exe small. The standard library's own error paths would link
// in its demangler (from the verbose terminate handler) and a second,
// reference-counted string type with the stdexcept classes (from the
// std::__throw_* helpers): about 90 KiB of a 320 KiB budget, for failures
// that this program can only report. Defining the helpers here makes the
// linker take ours instead; each raises LibraryFailure, which the dispatch
// boundary reports like any other error.
#include <windows.h>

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
