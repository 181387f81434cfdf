// The top-level form: caption, client size, centring, a size that cannot be
// changed, opacity, the close request with an accept flag, and its timers.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/kit/event.h"
#include "shell/kit/window.h"

namespace kit {

class Timer;

struct FormArgs {
  const char* caption = "Form1";
  const char* iconResource = nullptr;  // e.g. "MAINICON"
};

class Form : public Window {
 public:
  void Create(const FormArgs& args);

  void SetClientSize(int width, int height);
  // Centres the form on the full rectangle (not the work area) of the monitor
  // under the mouse pointer.
  void CentreOnPointerMonitor();
  // Freezes the current outer size: tracking limits, no sizing hit areas, and
  // a greyed "Size" in the system menu from the start.
  void MakeNonResizable();

  uint8_t Opacity() const { return opacity_; }
  void SetOpacity(uint8_t value);

  // Queues a close request; it reaches onCloseQuery later, from the loop.
  void PostClose() { PostMessageA(hwnd_, WM_CLOSE, 0, 0); }
  bool Terminated() const { return terminated_; }

  // Every close request: accept is true on entry; false refuses the close.
  Event<Form& /*sender*/, bool& /*accept*/> onCloseQuery;
  // After the window is destroyed; the owner of the form may release itself.
  Event<> onGone;

 private:
  friend class Timer;
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  void OnGone() override;
  void GreySizeCommand();
  static LRESULT CALLBACK BeforeAWindowShows(int code, WPARAM wp, LPARAM lp);

  HWND lastFocus_ = nullptr;  // given back when the form is activated again
  uint8_t opacity_ = 255;
  bool terminated_ = false;
  bool fixedSize_ = false;
  SIZE outerSize_{};
  std::vector<Timer*> timers_;
};

// A window timer of a form. The interval is what SetTimer gives: at best the
// system's timer granularity.
class Timer {
 public:
  Timer() = default;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();
  void Create(Form& owner, UINT intervalMs, Event<Timer& /*sender*/> onTick);
  void SetEnabled(bool on);
  bool Enabled() const { return enabled_; }

 private:
  friend class Form;
  UINT_PTR Id() const { return reinterpret_cast<UINT_PTR>(this); }
  Form* owner_ = nullptr;
  UINT interval_ = 0;
  bool enabled_ = false;
  Event<Timer&> onTick_;
};

// A child panel that holds other controls; Tab moves into it.
struct PanelArgs {
  HWND parent = nullptr;
  Bounds bounds;
  bool raised = true;  // a raised, dialog-style frame
};

class Panel : public Window {
 public:
  void Create(const PanelArgs& args);
};

}  // namespace kit
