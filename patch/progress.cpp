#include "patch/progress.h"

#include "runtime/io.h"

namespace patch {

std::string ProgressText(WorkStage stage, int percent) {
  const char* doing = nullptr;
  switch (stage) {
    case WorkStage::Copying: doing = "copying "; break;
    case WorkStage::Checking: doing = "checking "; break;
    case WorkStage::Patching: doing = "patching "; break;
    case WorkStage::Listing: return std::string();
  }
  std::string text = "     Status: ";
  text += doing;
  text += rtl::DecimalText(percent);
  text += "%...";
  return text;
}

void HostProgress::Advance(uint64_t done, uint64_t total) {
  const int percent = total == 0 || done >= total ? 100 : static_cast<int>(done * 100 / total);
  sink_.Progress(stage_, percent);
}

}  // namespace patch
