/*
 * Creates windows of the toolkit's own classes and routes their messages to the bound object.
 * CreateOwn passes the object as the creation parameter, WndProc binds it at WM_NCCREATE, and
 * later messages reach the virtual HandleMessage through Dispatch. When the window dies, WndProc
 * unbinds the object and calls OnGone last.
 */
#include "shell/kit/window.h"

#include "shell/kit/app.h"

#include <string>

namespace kit {

void Window::CreateOwn(const char* className, HWND parent, DWORD style, DWORD exStyle, const Bounds& b,
                       const char* text, HBRUSH background, HICON icon) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA wc{};
  // Registration happens once per class name, so later windows of that class keep the first one's
  // background and icon.
  if (!GetClassInfoExA(instance, className, &wc)) {
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.hIconSm = icon;
    wc.lpszClassName = className;
    RegisterClassExA(&wc);
  }
  // The returned handle is not needed: WndProc has already stored it through Bind.
  CreateWindowExA(exStyle, className, text, style, b.left, b.top, b.width, b.height, parent, nullptr, instance, this);
}

LRESULT Window::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      // Menu commands carry no window in lp, so FromHandle gives nullptr and they take the default
      // path.
      if (Control* c = FromHandle(reinterpret_cast<HWND>(lp))) {
        c->OnCommand(HIWORD(wp));
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      if (Control* c = FromHandle(reinterpret_cast<HWND>(lp))) {
        if (HBRUSH brush = c->OnCtlColour(reinterpret_cast<HDC>(wp))) return reinterpret_cast<LRESULT>(brush);
      }
      break;
  }
  return DefWindowProcA(hwnd_, msg, wp, lp);
}

LRESULT CALLBACK Window::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
    self->Bind(hwnd);
  }
  // Top-level windows get WM_GETMINMAXINFO before WM_NCCREATE; no object is bound then, and the
  // default procedure answers.
  auto* self = static_cast<Window*>(FromHandle(hwnd));
  if (!self || FatalErrorShown()) {
    // After a fatal error nothing may close or destroy the window under the report.
    if (msg == WM_CLOSE) return 0;
    return DefWindowProcA(hwnd, msg, wp, lp);
  }
  if (msg == WM_NCDESTROY) {
    LRESULT r = DefWindowProcA(hwnd, msg, wp, lp);
    // Both links are cut before OnGone runs, so Handle() returns nullptr there.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    // May release the object itself: nothing touches self after this.
    Dispatch([self] { self->OnGone(); });
    return r;
  }
  LRESULT result = 0;
  bool handled = false;
  Dispatch([&] {
    result = self->HandleMessage(msg, wp, lp);
    handled = true;
  });
  return handled ? result : DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace kit
