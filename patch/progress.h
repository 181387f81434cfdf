// Long work's progress as the passes report it to their host.
#pragma once

#include <cstdint>
#include <string>

#include "patch/host.h"
#include "runtime/fs.h"

namespace patch {

// "     Status: copying 37%..." and its like (the status line's five blanks);
// empty for the preview's walk, which shows nothing of its own.
std::string ProgressText(WorkStage stage, int percent);

// A runtime progress sink that hands each step on to the host as one stage.
class HostProgress final : public rtl::Progress {
 public:
  HostProgress(PatchHost& host, WorkStage stage) : host_(host), stage_(stage) {}
  void Advance(uint64_t done, uint64_t total) override;

 private:
  PatchHost& host_;
  WorkStage stage_;
};

}  // namespace patch
