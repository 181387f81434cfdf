// Window queries and keyboard input of the UI driver (see driver.cpp).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace uidriver {

// A failed command: its text is the answer's message.
struct Failure {
  std::string text;
};

std::string ClassOf(HWND w);
// The control's own text, through WM_GETTEXT (with a timeout).
std::string TextOf(HWND w);
// Visible top-level windows of the process.
std::vector<HWND> TopLevels(DWORD pid);
std::vector<HWND> Descendants(HWND parent);
// CLASS, CLASS:TEXT or CLASS#N among the descendants of root; raises Failure.
HWND Select(HWND root, const std::string& selector);
// "shift+tab", "space", "alt+f4": modifiers down in order, all up in reverse.
void TypeKeys(const std::string& keys);
HWND FocusOf(HWND w);

// Polls probe every 5 ms until it gives a true value; raises Failure on timeout.
template <class Probe>
auto WaitFor(DWORD timeout, const char* what, Probe probe) -> decltype(probe()) {
  DWORD start = GetTickCount();
  for (;;) {
    if (auto found = probe()) return found;
    if (GetTickCount() - start > timeout) throw Failure{std::string("timed out waiting for ") + what};
    Sleep(5);
  }
}

}  // namespace uidriver
