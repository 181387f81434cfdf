// The program's edge towards Win32: C++ exceptions must never unwind through
// user32's frames, so every event handler runs inside Dispatch, and the entry
// point catches whatever start-up throws. Either way the top-level report is
// shown and the process ends with exit code 1.
#pragma once

#include <windows.h>

namespace kit {

class Form;

bool FatalErrorShown();

// Shows the top-level report for the exception being handled (call it from a
// catch block; system-modal, the system's default title) and ends the
// process with exit code 1. An I/O error reports where it was raised;
// anything else the address given.
[[noreturn]] void ReportAndExit(const void* address) noexcept;

// Runs one event handler. Once a fatal error was reported no handler runs
// again, also not for the messages that arrive while the report is shown.
template <class Handler>
void Dispatch(Handler&& handler) noexcept {
  if (FatalErrorShown()) return;
  try {
    handler();
  } catch (...) {
    ReportAndExit(__builtin_return_address(0));
  }
}

// Shows the main form and runs the loop until a close is accepted. Tab,
// Shift+Tab and Space work as in a dialog (IsDialogMessage).
void RunMessageLoop(Form& mainForm);
// Handles every message waiting for this thread, as the loop does, and
// returns when there are none: long work calls it to keep the window alive.
// A quit message is put back for the loop.
void PumpWaitingMessages(Form& mainForm);

}  // namespace kit
