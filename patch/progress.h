// Long work's progress as the passes report it to their front end.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/fs.h"

namespace patch {

// What long work is doing, for the status line.
enum class WorkStage {
  Copying,   // the backup copy
  Checking,  // a verified copy's size and CRC-32 of the target
  Patching,  // the apply pass's walk
  Listing,   // the preview's walk: nothing to show, only time to pass
};

// Where the steps report long work, given by the front end. Long work says
// how far it has got (percent 0 to 100), at least every few MiB of it; a
// window keeps itself alive here. It may throw to stop the work (a console
// host on Ctrl-C): the steps leave through it as through an I/O error.
class ProgressSink {
 public:
  virtual void Progress(WorkStage /*stage*/, int /*percent*/) {}

 protected:
  ~ProgressSink() = default;
};

// A runtime progress sink that hands each step on to the front end's sink
// as one stage.
class HostProgress final : public rtl::Progress {
 public:
  HostProgress(ProgressSink& sink, WorkStage stage) : sink_(sink), stage_(stage) {}
  void Advance(uint64_t done, uint64_t total) override;

 private:
  ProgressSink& sink_;
  WorkStage stage_;
};

}  // namespace patch
