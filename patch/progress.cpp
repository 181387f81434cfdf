#include "patch/progress.h"

namespace patch {

void HostProgress::Advance(uint64_t done, uint64_t total) {
  const int percent = total == 0 || done >= total ? 100 : static_cast<int>(done * 100 / total);
  sink_.Progress(stage_, percent);
}

}  // namespace patch
