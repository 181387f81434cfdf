// BPS patches made from two files: for each position of the modified file
// the longest earlier match anywhere in the original or in the modified file
// before it (by a suffix array of the two together), weighed against the
// cheaper continuations (the same offset in the original, where the last
// copies left off), greedily with one step of look-ahead.
#pragma once

#include <cstddef>
#include <string>

#include "tools/stubsmith/formats/bytes.h"

namespace stubsmith {

// The largest original and modified file together that DiffBps takes in this
// build: the suffix array and its neighbour tables cost about 11 bytes per
// byte, which a 32-bit process has room for up to here.
size_t MaxBpsPair();

// The patch that turns original into modified, with the three CRCs; fails
// (with the message) only when the pair is larger than MaxBpsPair().
bool DiffBps(ByteSpan original, ByteSpan modified, Bytes& patch, std::string& error);

}  // namespace stubsmith
