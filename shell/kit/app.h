// The program's edge towards Win32: C++ exceptions must never unwind through
// user32's frames, so every event handler runs inside Dispatch, and the entry
// point catches whatever start-up throws. Either way the top-level report is
// shown and the process ends with exit code 1.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>

namespace kit {

class Form;

// Runs one event handler. Once a fatal error was reported no handler runs
// again, also not for the messages that arrive while the report is shown.
void Dispatch(const std::function<void()>& handler) noexcept;
bool FatalErrorShown();

// Shows the top-level report for the exception in flight (system-modal, the
// system's default title) and ends the process with exit code 1.
[[noreturn]] void ReportAndExit(std::exception_ptr error, const void* address) noexcept;

// Shows the main form and runs the loop until a close is accepted. Tab,
// Shift+Tab and Space work as in a dialog (IsDialogMessage).
void RunMessageLoop(Form& mainForm);

}  // namespace kit
