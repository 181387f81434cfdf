// The real Form1, built in the test's own process under Wine: the fade steps,
// the close decision, the opacity and the fixed size, driven tick by tick.
// A small harness of its own: the win32 build's GoogleTest needs std::mutex,
// which this MinGW (win32 threads) lacks.
#include <windows.h>

#include <cstdio>
#include <string>

#include "shell/unit1.h"

namespace {

int failures = 0;

void Expect(bool ok, int line, const std::string& what) {
  if (ok) return;
  ++failures;
  printf("window_test.cpp:%d: failed: %s\n", line, what.c_str());
}
#define EXPECT(cond, what) Expect((cond), __LINE__, std::string(#cond " -- ") + (what))

// A fresh window per case, released by destroying it as the program does.
struct Window {
  MainForm* form = nullptr;
  Window() { BuildMainWindow(form, nullptr); }
  ~Window() {
    DestroyWindow(form->Window.Handle());
    EXPECT(Form1 == nullptr, "the window releases Form1");
  }
  bool CloseQuery() {
    bool accept = true;
    form->OnCloseQuery(form->Window, accept);
    return accept;
  }
  bool ClosePosted() {
    MSG msg;
    return PeekMessageA(&msg, form->Window.Handle(), WM_CLOSE, WM_CLOSE, PM_REMOVE) != 0;
  }
  int Opacity() const { return form->Window.Opacity(); }
};

std::string Tick(int n) { return "tick " + std::to_string(n); }

void StartsTransparentWithOnlyTheFadeInRunning() {
  Window w;
  EXPECT(w.Opacity() == 0, "");
  EXPECT(w.form->FadeInTimer.Enabled(), "");
  EXPECT(!w.form->FadeOutTimer.Enabled(), "OnStartup stops it again");
  EXPECT(w.form->PatchButton.Enabled(), "enabled before any selection");
  EXPECT(!w.form->BackupCheckBox.Checked(), "");
  EXPECT(!IsWindowVisible(w.form->Window.Handle()), "the message loop shows it");
}

void FadeInReachesOpaqueAfter51TicksAndStopsAtThe52nd() {
  Window w;
  for (int tick = 1; tick <= 51; ++tick) {
    w.form->OnFadeInTimer(w.form->FadeInTimer);
    EXPECT(w.Opacity() == tick * 5, Tick(tick));
    EXPECT(w.form->FadeInTimer.Enabled(), Tick(tick));
  }
  w.form->OnFadeInTimer(w.form->FadeInTimer);
  EXPECT(w.Opacity() == 255, "");
  EXPECT(!w.form->FadeInTimer.Enabled(), "the 52nd tick stops it");
}

void FadeOutReaches10After49TicksThenPostsACloseOnEveryTick() {
  Window w;
  w.form->Window.SetOpacity(255);
  for (int tick = 1; tick <= 49; ++tick) {
    w.form->OnFadeOutTimer(w.form->FadeOutTimer);
    EXPECT(w.Opacity() == 255 - tick * 5, Tick(tick));
    EXPECT(!w.ClosePosted(), Tick(tick));
  }
  for (int tick = 50; tick <= 52; ++tick) {
    w.form->OnFadeOutTimer(w.form->FadeOutTimer);
    EXPECT(w.Opacity() == 10, Tick(tick));
    EXPECT(w.ClosePosted(), Tick(tick));
  }
}

void CloseRequestsAreRefusedAbove10AndAcceptedAtOrBelow() {
  const struct {
    uint8_t opacity;
    bool accepted;
  } cases[] = {{255, false}, {15, false}, {11, false}, {10, true}, {5, true}, {0, true}};
  Window w;
  for (const auto& c : cases) {
    w.form->Window.SetOpacity(c.opacity);
    std::string at = "opacity " + std::to_string(c.opacity);
    EXPECT(w.CloseQuery() == c.accepted, at);
    EXPECT(w.form->FadeOutTimer.Enabled(), at + ": every close request starts the fade-out");
  }
}

void ACloseDuringTheFadeInStopsIt() {
  Window w;
  for (int tick = 0; tick < 5; ++tick) w.form->OnFadeInTimer(w.form->FadeInTimer);
  EXPECT(!w.CloseQuery(), "refused at opacity 25");
  EXPECT(!w.form->FadeInTimer.Enabled(), "the fade-in gives way");
  EXPECT(w.form->FadeOutTimer.Enabled(), "");
  w.form->OnFadeOutTimer(w.form->FadeOutTimer);
  EXPECT(w.Opacity() == 20, "the fade-out runs alone");
}

void OpacityIsALayeredAlphaBelow255AndAPlainWindowAt255() {
  Window w;
  HWND h = w.form->Window.Handle();
  w.form->Window.SetOpacity(100);
  BYTE alpha = 0;
  DWORD flags = 0;
  EXPECT(GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_LAYERED, "");
  EXPECT(GetLayeredWindowAttributes(h, nullptr, &alpha, &flags), "");
  EXPECT(alpha == 100, std::to_string(alpha));
  EXPECT(flags == LWA_ALPHA, std::to_string(flags));
  w.form->Window.SetOpacity(255);
  EXPECT(!(GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_LAYERED), "255 is a plain window");
}

void TheSizeIsFixed() {
  Window w;
  HWND h = w.form->Window.Handle();
  RECT r;
  GetWindowRect(h, &r);
  MINMAXINFO mm{};
  SendMessageA(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
  EXPECT(mm.ptMinTrackSize.x == r.right - r.left && mm.ptMaxTrackSize.x == r.right - r.left, "width");
  EXPECT(mm.ptMinTrackSize.y == r.bottom - r.top && mm.ptMaxTrackSize.y == r.bottom - r.top, "height");
  UINT state = GetMenuState(GetSystemMenu(h, FALSE), SC_SIZE, MF_BYCOMMAND);
  EXPECT(state != UINT(-1) && (state & MF_GRAYED), "greyed before the menu ever opened");
  RECT client;
  GetClientRect(h, &client);
  EXPECT(client.right == 337 && client.bottom == 393, "client area 337 x 393");
}

// While the system menu is open, a thread timer looks at its Size command and
// closes the menu again.
HWND menuOwner = nullptr;
UINT sizeStateSeen = UINT(-1);
void CALLBACK LookAtTheOpenMenu(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  HWND popup = FindWindowA("#32768", nullptr);
  if (popup && IsWindowVisible(popup))
    sizeStateSeen = GetMenuState(GetSystemMenu(menuOwner, FALSE), SC_SIZE, MF_BYCOMMAND);
  EndMenu();
}

// The system may set the menu's states from the window's style (a sizing
// frame) as the menu opens; the Size command must be greyed all the same,
// the first time and every time.
void TheSizeCommandIsGreyedInTheOpenSystemMenu() {
  Window w;
  menuOwner = w.form->Window.Handle();
  ShowWindow(menuOwner, SW_SHOW);
  SetForegroundWindow(menuOwner);
  for (int opening = 1; opening <= 2; ++opening) {
    const std::string at = "opening " + std::to_string(opening);
    sizeStateSeen = UINT(-1);
    SetTimer(nullptr, 0, 100, LookAtTheOpenMenu);
    SendMessageA(menuOwner, WM_SYSCOMMAND, SC_KEYMENU, ' ');  // Alt+Space; returns once the menu is closed
    EXPECT(sizeStateSeen != UINT(-1), at + ": the menu did not open");
    EXPECT(sizeStateSeen & MF_GRAYED, at + ": state " + std::to_string(sizeStateSeen));
    MSG msg;  // what closing the menu left queued
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
}

}  // namespace

int main() {
  const struct {
    const char* name;
    void (*run)();
  } cases[] = {
      {"StartsTransparentWithOnlyTheFadeInRunning", StartsTransparentWithOnlyTheFadeInRunning},
      {"FadeInReachesOpaqueAfter51TicksAndStopsAtThe52nd", FadeInReachesOpaqueAfter51TicksAndStopsAtThe52nd},
      {"FadeOutReaches10After49TicksThenPostsACloseOnEveryTick",
       FadeOutReaches10After49TicksThenPostsACloseOnEveryTick},
      {"CloseRequestsAreRefusedAbove10AndAcceptedAtOrBelow", CloseRequestsAreRefusedAbove10AndAcceptedAtOrBelow},
      {"ACloseDuringTheFadeInStopsIt", ACloseDuringTheFadeInStopsIt},
      {"OpacityIsALayeredAlphaBelow255AndAPlainWindowAt255", OpacityIsALayeredAlphaBelow255AndAPlainWindowAt255},
      {"TheSizeIsFixed", TheSizeIsFixed},
      {"TheSizeCommandIsGreyedInTheOpenSystemMenu", TheSizeCommandIsGreyedInTheOpenSystemMenu},
  };
  for (const auto& c : cases) {
    int before = failures;
    c.run();
    printf("%s %s\n", failures == before ? "passed" : "FAILED", c.name);
  }
  return failures == 0 ? 0 : 1;
}
