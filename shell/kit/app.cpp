#include "shell/kit/app.h"

#include <string>

#include "runtime/fs.h"
#include "runtime/io.h"
#include "runtime/names.h"
#include "shell/kit/form.h"

namespace kit {

namespace {
bool fatalShown = false;
}  // namespace

bool FatalErrorShown() { return fatalShown; }

void ReportAndExit(const void* address) noexcept {
  // Set before the box opens: its modal loop still delivers timer ticks and
  // paint messages, and none of them may reach a handler any more.
  fatalShown = true;
  const char* kind = "Exception";
  std::string text;
  try {
    throw;
  } catch (const rtl::IoError& e) {
    kind = rtl::kIoErrorKind;
    address = e.Address();  // where the failing file operation was called
    text = e.what();
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "Unknown exception";
  }
  std::string report;
  try {
    // The program's path is UTF-8; the box shows the code page.
    report = rtl::DisplayName(rtl::TopLevelReport(kind, rtl::ProgramPath().c_str(), address, text));
  } catch (...) {
    report = text;
  }
  MessageBoxA(nullptr, report.c_str(), nullptr, MB_OK | MB_SYSTEMMODAL);
  ExitProcess(1);
}

void RunMessageLoop(Form& mainForm) {
  ShowWindow(mainForm.Handle(), SW_SHOWNORMAL);
  UpdateWindow(mainForm.Handle());
  MSG msg;
  while (!mainForm.Terminated() && GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (IsDialogMessageA(mainForm.Handle(), &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void PumpWaitingMessages(Form& mainForm) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (IsDialogMessageA(mainForm.Handle(), &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace kit
