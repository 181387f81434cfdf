// Per-tick traces for the sequencer tests: run a song tick by tick, collect
// one value per tick, and report the first tick that differs.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/unit/sequencer/song_builder.h"

namespace music::test {

// Runs ticks ticks and records probe() after each.
inline std::vector<int32_t> Collect(SongBuilder& b, int ticks, const std::function<int32_t()>& probe) {
  std::vector<int32_t> values;
  for (int t = 0; t < ticks; ++t) {
    RunTick(b.song());
    values.push_back(probe());
  }
  return values;
}

inline ::testing::AssertionResult SameTrace(const std::string& field, const std::vector<int32_t>& got,
                                            const std::vector<int32_t>& want) {
  for (size_t t = 0; t < want.size() && t < got.size(); ++t) {
    if (got[t] != want[t]) {
      return ::testing::AssertionFailure()
             << field << " differs first at tick " << t << ": got " << got[t] << ", want " << want[t];
    }
  }
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << field << ": " << got.size() << " ticks, want " << want.size();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace music::test
