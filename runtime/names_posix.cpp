#include "runtime/names.h"

namespace rtl {

// The native build's tests compare names as they are.
std::string DisplayName(const std::string& name) { return name; }

}  // namespace rtl
