// Run-time checks of what a piece of code holds true at a point, made only
// in the sanitizer and fuzz builds: the product build neither evaluates the
// condition nor carries its text. A failed check names itself and aborts.
#pragma once

#ifdef PATCHER_CHECK_INVARIANTS
#include <cstdio>
#include <cstdlib>

namespace patcher_detail {
[[noreturn]] inline void InvariantFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant does not hold: %s\n", file, line, condition);
  std::abort();
}
}  // namespace patcher_detail

#define PATCHER_INVARIANT(condition) \
  ((condition) ? static_cast<void>(0) : patcher_detail::InvariantFailed(#condition, __FILE__, __LINE__))
// A statement the checks need (a value to compare with later), also left out
// of the product build.
#define PATCHER_INVARIANT_ONLY(statement) statement
#else
// Not even compiled: a condition may name what PATCHER_INVARIANT_ONLY made.
#define PATCHER_INVARIANT(condition) static_cast<void>(0)
#define PATCHER_INVARIANT_ONLY(statement)
#endif
