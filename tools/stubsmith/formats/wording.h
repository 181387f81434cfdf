// Small pieces of the tool's messages.
#pragma once

#include <string>

namespace stubsmith {

// "1 record", "2 records".
inline std::string Count(size_t n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace stubsmith
