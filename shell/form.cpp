// Program entry: build the main window, run the loop, release everything.
// The program reads no command line.
#include <windows.h>

#include "shell/kit/app.h"
#include "shell/unit1.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  try {
    BuildMainWindow(Form1, nullptr);
    kit::RunMessageLoop(Form1->Window);
    // Destroying the window releases the controls, the timers and Form1.
    DestroyWindow(Form1->Window.Handle());
  } catch (...) {
    kit::ReportAndExit(reinterpret_cast<const void*>(&WinMain));
  }
  InfoText.clear();
  InfoText.shrink_to_fit();
  return 0;
}
