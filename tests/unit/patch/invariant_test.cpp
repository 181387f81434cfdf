// The run-time invariants: checked where the build asks for them, and free
// (not even evaluated) where it does not.
#include "common/invariant.h"

#include <gtest/gtest.h>

namespace {

#ifdef PATCHER_CHECK_INVARIANTS
TEST(Invariant, AFalseOneStopsTheProgramNamingItself) {
  int records = 2;
  PATCHER_INVARIANT(records == 2);  // holds: nothing happens
  EXPECT_DEATH(PATCHER_INVARIANT(records == 3), "invariant does not hold: records == 3");
}
#else
TEST(Invariant, TheProductBuildDoesNotEvaluateThem) {
  int evaluated = 0;
  PATCHER_INVARIANT(++evaluated == 5);
  PATCHER_INVARIANT_ONLY(++evaluated;)
  EXPECT_EQ(evaluated, 0);
}
#endif

}  // namespace
