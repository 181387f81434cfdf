// Windows of our own classes (form, panel, picture). The object is bound at
// WM_NCCREATE from the creation parameter, so even the first messages reach
// it. As a parent, such a window reflects WM_COMMAND and the WM_CTLCOLOR*
// questions back to the child control that sent them.
#pragma once

#include "shell/kit/control.h"

namespace kit {

class Window : public Control {
 protected:
  // Registers the class on first use. background: the class brush, or nullptr.
  void CreateOwn(const char* className, HWND parent, DWORD style, DWORD exStyle, const Bounds& bounds, const char* text,
                 HBRUSH background, HICON icon = nullptr);
  // One message; the default reflects child notifications and defers to
  // DefWindowProc. Runs inside Dispatch.
  virtual LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
  // Called once, after the window is gone (WM_NCDESTROY).
  virtual void OnGone() {}

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
};

}  // namespace kit
