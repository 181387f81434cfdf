// Ctrl-C, SIGTERM, a closed terminal (SIGHUP) or reader (SIGPIPE), and on Windows Ctrl-C,
// Ctrl-Break and a closed console: a run they cut off leaves none of its
// temporaries behind and ends as the signal ends a program, so that a script
// running the tool stops too.
#pragma once

#include <string>

namespace tools {

// Installs the handlers; once, before the first temporary is made.
void CatchInterrupts();
// The signal caught (SIGINT for Ctrl-C on Windows), 0 while none was.
int Interrupted();
// Removes what is registered below and ends the process as the signal would
// have: the default action re-raised (posix), STATUS_CONTROL_C_EXIT (Windows).
[[noreturn]] void EndAsInterrupted();
// EndAsInterrupted when an interrupt came and nothing holds it: for work
// that looks now and then (on Windows the handler runs on a thread of its
// own and leaves the ending to the program's, for a few seconds).
void EndIfInterrupted();

// While one is alive an interrupt only sets the flag: the work in progress
// (a pass over the user's file, which must finish or roll back) looks at
// Interrupted() where it can stop soundly. The last one to go ends the run
// when an interrupt came meanwhile.
class HoldInterrupts {
 public:
  HoldInterrupts();
  ~HoldInterrupts();
  HoldInterrupts(const HoldInterrupts&) = delete;
  HoldInterrupts& operator=(const HoldInterrupts&) = delete;
  // Done with the work: the caller ends the run itself.
  void Release();

 private:
  bool held_ = true;
};

// A file (or an empty folder, removed after every file) that an interrupt
// removes: the slot to drop once it is put in place or removed, -1 when the
// table is full (it is then left to the next run's clean-up).
int AddLeftover(const std::string& name, bool folder = false);
void DropLeftover(int slot);

}  // namespace tools
