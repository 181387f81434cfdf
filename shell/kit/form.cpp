#include "shell/kit/form.h"

#include <algorithm>

namespace kit {

namespace {
// The form whose Size command stays greyed, and the thread hook that greys it
// again as the system menu appears (Form::MakeNonResizable).
Form* fixedForm = nullptr;
HHOOK showHook = nullptr;
}  // namespace

void Form::Create(const FormArgs& args) {
  HICON icon = args.iconResource ? LoadIconA(GetModuleHandleA(nullptr), args.iconResource) : nullptr;
  // The sizing frame stays, as the window's look; MakeNonResizable blocks its use.
  CreateOwn("PatcherForm", nullptr, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT,
            Bounds{CW_USEDEFAULT, CW_USEDEFAULT, 200, 200}, args.caption, GetSysColorBrush(COLOR_BTNFACE), icon);
}

void Form::SetClientSize(int width, int height) {
  RECT r{0, 0, width, height};
  AdjustWindowRectEx(&r, GetWindowLongA(hwnd_, GWL_STYLE), FALSE, GetWindowLongA(hwnd_, GWL_EXSTYLE));
  SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::CentreOnPointerMonitor() {
  POINT p{};
  GetCursorPos(&p);
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (GetMonitorInfoA(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &mi)) area = mi.rcMonitor;
  RECT w;
  GetWindowRect(hwnd_, &w);
  int width = w.right - w.left, height = w.bottom - w.top;
  SetWindowPos(hwnd_, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::MakeNonResizable() {
  RECT w;
  GetWindowRect(hwnd_, &w);
  outerSize_ = SIZE{w.right - w.left, w.bottom - w.top};
  fixedSize_ = true;
  // Some systems set the system menu's states from the window's style (a
  // sizing frame: Size enabled) after WM_INITMENUPOPUP, right before the menu
  // shows. So the command is greyed again whenever a window of this thread is
  // about to be shown, the menu's own window included.
  fixedForm = this;
  if (!showHook) showHook = SetWindowsHookExA(WH_CALLWNDPROC, BeforeAWindowShows, nullptr, GetCurrentThreadId());
  SendMessageA(hwnd_, WM_INITMENU, reinterpret_cast<WPARAM>(GetSystemMenu(hwnd_, FALSE)), 0);
}

LRESULT CALLBACK Form::BeforeAWindowShows(int code, WPARAM wp, LPARAM lp) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lp);
  if (code == HC_ACTION && sent->message == WM_WINDOWPOSCHANGING && fixedForm &&
      (reinterpret_cast<const WINDOWPOS*>(sent->lParam)->flags & SWP_SHOWWINDOW))
    fixedForm->GreySizeCommand();
  return CallNextHookEx(showHook, code, wp, lp);
}

void Form::GreySizeCommand() {
  if (fixedSize_) EnableMenuItem(GetSystemMenu(hwnd_, FALSE), SC_SIZE, MF_BYCOMMAND | MF_GRAYED);
}

void Form::SetOpacity(uint8_t value) {
  if (value == opacity_) return;
  opacity_ = value;
  // Looked up at each change: systems without layered windows keep counting
  // the value, the window just stays opaque.
  using SetLayered = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
  auto setLayered = reinterpret_cast<SetLayered>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "SetLayeredWindowAttributes")));
  if (!setLayered) return;
  LONG ex = GetWindowLongA(hwnd_, GWL_EXSTYLE);
  if (value == 255) {
    SetWindowLongA(hwnd_, GWL_EXSTYLE, ex & ~WS_EX_LAYERED);
    return;
  }
  SetWindowLongA(hwnd_, GWL_EXSTYLE, ex | WS_EX_LAYERED);
  setLayered(hwnd_, 0, value, LWA_ALPHA);
}

LRESULT Form::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE: {
      bool accept = true;
      if (onCloseQuery) onCloseQuery(*this, accept);
      if (accept) {
        terminated_ = true;
        PostQuitMessage(0);
      }
      return 0;  // the loop's end destroys the window
    }
    case WM_TIMER:
      for (Timer* t : timers_) {
        if (t->Id() == wp) {
          if (t->enabled_ && t->onTick_) t->onTick_(*t);
          return 0;
        }
      }
      break;
    case WM_GETMINMAXINFO:
      if (fixedSize_) {
        auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
        mm->ptMinTrackSize = POINT{outerSize_.cx, outerSize_.cy};
        mm->ptMaxTrackSize = POINT{outerSize_.cx, outerSize_.cy};
        return 0;
      }
      break;
    case WM_NCHITTEST:
      if (fixedSize_) {
        LRESULT hit = DefWindowProcA(hwnd_, msg, wp, lp);
        bool sizing = (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) || hit == HTSIZE;
        return sizing ? HTNOWHERE : hit;
      }
      break;
    case WM_ACTIVATE:
      // As a dialog does: the focus goes back to the control that had it, or
      // to the first one Tab reaches, instead of resting on the form itself.
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND f = GetFocus();
        if (f && IsChild(hwnd_, f)) lastFocus_ = f;
      }
      break;
    case WM_SETFOCUS: {
      // A control greyed meanwhile takes no focus: the keyboard would rest on the form.
      HWND to = lastFocus_ && IsWindow(lastFocus_) && IsWindowEnabled(lastFocus_)
                    ? lastFocus_
                    : GetNextDlgTabItem(hwnd_, nullptr, FALSE);
      if (to) SetFocus(to);
      return 0;
    }
    case WM_INITMENU:
    case WM_INITMENUPOPUP: GreySizeCommand(); break;
  }
  return Window::HandleMessage(msg, wp, lp);
}

void Form::OnGone() {
  if (fixedForm == this) {
    fixedForm = nullptr;
    UnhookWindowsHookEx(showHook);
    showHook = nullptr;
  }
  for (Timer* t : timers_) t->owner_ = nullptr;
  timers_.clear();
  if (onGone) {
    Event<> gone = onGone;
    gone();  // may delete this form's owner, and with it this form
  }
}

Timer::~Timer() {
  SetEnabled(false);
  if (owner_) {
    auto& list = owner_->timers_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

void Timer::Create(Form& owner, UINT intervalMs, Event<Timer&> onTick) {
  owner_ = &owner;
  interval_ = intervalMs;
  onTick_ = onTick;
  owner.timers_.push_back(this);
}

void Timer::SetEnabled(bool on) {
  if (on == enabled_ || !owner_ || !owner_->Handle()) {
    if (!on) enabled_ = false;
    return;
  }
  enabled_ = on;
  if (on)
    SetTimer(owner_->Handle(), Id(), interval_, nullptr);
  else
    KillTimer(owner_->Handle(), Id());
}

void Panel::Create(const PanelArgs& a) {
  DWORD ex = WS_EX_CONTROLPARENT | (a.raised ? WS_EX_DLGMODALFRAME : 0);
  CreateOwn("PatcherPanel", a.parent, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, ex, a.bounds, "",
            GetSysColorBrush(COLOR_BTNFACE));
}

}  // namespace kit
