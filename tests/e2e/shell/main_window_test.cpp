// The real Form1, built in the test's own process under Wine: the fade steps,
// the close decision, the opacity and the fixed size, driven tick by tick.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "patch/host.h"
#include "shell/unit1.h"

namespace {

// A fresh window per case, built into Form1 and released by destroying it,
// as the program does.
struct Window {
  MainForm* form = nullptr;
  Window() {
    BuildMainWindow(Form1, nullptr);
    form = Form1;
    EXPECT_NE(form, nullptr) << "the window is Form1";
  }
  ~Window() {
    DestroyWindow(form->Window.Handle());
    EXPECT_EQ(Form1, nullptr) << "the window releases Form1";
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

TEST(WindowTest, StartsTransparentWithOnlyTheFadeInRunning) {
  Window w;
  EXPECT_EQ(w.Opacity(), 0);
  EXPECT_TRUE(w.form->FadeInTimer.Enabled());
  EXPECT_FALSE(w.form->FadeOutTimer.Enabled()) << "OnStartup stops it again";
  EXPECT_TRUE(w.form->PatchButton.Enabled()) << "enabled before any selection";
  EXPECT_FALSE(w.form->BackupCheckBox.Checked());
  EXPECT_FALSE(IsWindowVisible(w.form->Window.Handle())) << "the message loop shows it";
}

TEST(WindowTest, FadeInReachesOpaqueAfter51TicksAndStopsAtThe52nd) {
  Window w;
  for (int tick = 1; tick <= 51; ++tick) {
    w.form->OnFadeInTimer(w.form->FadeInTimer);
    EXPECT_EQ(w.Opacity(), tick * 5) << Tick(tick);
    EXPECT_TRUE(w.form->FadeInTimer.Enabled()) << Tick(tick);
  }
  w.form->OnFadeInTimer(w.form->FadeInTimer);
  EXPECT_EQ(w.Opacity(), 255);
  EXPECT_FALSE(w.form->FadeInTimer.Enabled()) << "the 52nd tick stops it";
}

TEST(WindowTest, FadeOutReaches10After49TicksThenPostsACloseOnEveryTick) {
  Window w;
  w.form->Window.SetOpacity(255);
  for (int tick = 1; tick <= 49; ++tick) {
    w.form->OnFadeOutTimer(w.form->FadeOutTimer);
    EXPECT_EQ(w.Opacity(), 255 - tick * 5) << Tick(tick);
    EXPECT_FALSE(w.ClosePosted()) << Tick(tick);
  }
  for (int tick = 50; tick <= 52; ++tick) {
    w.form->OnFadeOutTimer(w.form->FadeOutTimer);
    EXPECT_EQ(w.Opacity(), 10) << Tick(tick);
    EXPECT_TRUE(w.ClosePosted()) << Tick(tick);
  }
}

TEST(WindowTest, CloseRequestsAreRefusedAbove10AndAcceptedAtOrBelow) {
  const struct {
    uint8_t opacity;
    bool accepted;
  } cases[] = {{255, false}, {15, false}, {11, false}, {10, true}, {5, true}, {0, true}};
  Window w;
  for (const auto& c : cases) {
    w.form->Window.SetOpacity(c.opacity);
    std::string at = "opacity " + std::to_string(c.opacity);
    EXPECT_EQ(w.CloseQuery(), c.accepted) << at;
    EXPECT_TRUE(w.form->FadeOutTimer.Enabled()) << at + ": every close request starts the fade-out";
  }
}

TEST(WindowTest, ACloseDuringTheFadeInStopsIt) {
  Window w;
  for (int tick = 0; tick < 5; ++tick) w.form->OnFadeInTimer(w.form->FadeInTimer);
  EXPECT_FALSE(w.CloseQuery()) << "refused at opacity 25";
  EXPECT_FALSE(w.form->FadeInTimer.Enabled()) << "the fade-in gives way";
  EXPECT_TRUE(w.form->FadeOutTimer.Enabled());
  w.form->OnFadeOutTimer(w.form->FadeOutTimer);
  EXPECT_EQ(w.Opacity(), 20) << "the fade-out runs alone";
}

TEST(WindowTest, OpacityIsALayeredAlphaBelow255AndAPlainWindowAt255) {
  Window w;
  HWND h = w.form->Window.Handle();
  w.form->Window.SetOpacity(100);
  BYTE alpha = 0;
  DWORD flags = 0;
  EXPECT_TRUE(GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_LAYERED);
  EXPECT_TRUE(GetLayeredWindowAttributes(h, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 100);
  EXPECT_EQ(flags, DWORD{LWA_ALPHA});
  w.form->Window.SetOpacity(255);
  EXPECT_FALSE((GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_LAYERED)) << "255 is a plain window";
}

TEST(WindowTest, TheSizeIsFixed) {
  Window w;
  HWND h = w.form->Window.Handle();
  RECT r;
  GetWindowRect(h, &r);
  MINMAXINFO mm{};
  SendMessageA(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
  EXPECT_TRUE(mm.ptMinTrackSize.x == r.right - r.left && mm.ptMaxTrackSize.x == r.right - r.left) << "width";
  EXPECT_TRUE(mm.ptMinTrackSize.y == r.bottom - r.top && mm.ptMaxTrackSize.y == r.bottom - r.top) << "height";
  UINT state = GetMenuState(GetSystemMenu(h, FALSE), SC_SIZE, MF_BYCOMMAND);
  EXPECT_TRUE(state != UINT(-1) && (state & MF_GRAYED)) << "greyed before the menu ever opened";
  RECT client;
  GetClientRect(h, &client);
  EXPECT_TRUE(client.right == 337 && client.bottom == 393) << "client area 337 x 393";
}

// While the system menu is open, a thread timer looks at its Size command and
// closes the menu again. On a loaded machine the menu may not be up at the
// first tick: the timer polls for it (up to 10 s) rather than give up at once.
// Only a menu of this process counts: another program's on the same display
// is not ours to look at.
HWND menuOwner = nullptr;
UINT sizeStateSeen = UINT(-1);
int menuPolls = 0;
bool OurMenuIsOpen() {
  for (HWND popup = FindWindowExA(nullptr, nullptr, "#32768", nullptr); popup;
       popup = FindWindowExA(nullptr, popup, "#32768", nullptr)) {
    DWORD process = 0;
    GetWindowThreadProcessId(popup, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(popup)) return true;
  }
  return false;
}
void CALLBACK LookAtTheOpenMenu(HWND, UINT, UINT_PTR id, DWORD) {
  const bool open = OurMenuIsOpen();
  if (!open && ++menuPolls < 200) return;
  KillTimer(nullptr, id);
  if (open) sizeStateSeen = GetMenuState(GetSystemMenu(menuOwner, FALSE), SC_SIZE, MF_BYCOMMAND);
  EndMenu();
}

// Opens the system menu as Alt+Space does and returns the Size command's
// state seen while it was open, or -1. A menu that another window's
// activation closed before the timer saw it is opened again (a few times).
UINT SizeStateInTheOpenMenu() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    sizeStateSeen = UINT(-1);
    menuPolls = 0;
    SetForegroundWindow(menuOwner);
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, LookAtTheOpenMenu);
    SendMessageA(menuOwner, WM_SYSCOMMAND, SC_KEYMENU, ' ');  // returns once the menu is closed
    KillTimer(nullptr, timer);                                // still set where the menu closed before its first tick
    MSG msg;                                                  // what closing the menu left queued
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    if (sizeStateSeen != UINT(-1)) break;
  }
  return sizeStateSeen;
}

// The system may set the menu's states from the window's style (a sizing
// frame) as the menu opens; the Size command must be greyed all the same,
// the first time and every time.
TEST(WindowTest, TheSizeCommandIsGreyedInTheOpenSystemMenu) {
  Window w;
  menuOwner = w.form->Window.Handle();
  ShowWindow(menuOwner, SW_SHOW);
  for (int opening = 1; opening <= 2; ++opening) {
    const std::string at = "opening " + std::to_string(opening);
    const UINT state = SizeStateInTheOpenMenu();
    EXPECT_TRUE(state != UINT(-1)) << at + ": the menu did not open";
    EXPECT_TRUE(state & MF_GRAYED) << at + ": state " + std::to_string(state);
  }
}

// Long work greys the buttons and the check box and shows its progress; a
// close asked for meanwhile waits for its end. Then the controls are as the
// pass left them, and the status line too, or as it was where the pass set
// none (a No to its question).
TEST(WindowTest, LongWorkGreysTheControlsAndKeepsACloseForItsEnd) {
  Window w;
  MainForm& f = *w.form;
  kit::Control* controls[] = {&f.SelectFileButton, &f.PatchButton, &f.AboutButton, &f.BackupCheckBox};
  for (bool passSetsStatus : {false, true}) {
    SCOPED_TRACE(passSetsStatus ? "the pass sets the status" : "the pass sets none");
    f.SetStatus("     Status: file selected!", {0, 0, 255});
    f.EnablePatchButton(true);
    f.Progress(patch::WorkStage::Copying, 37);
    for (kit::Control* c : controls) EXPECT_FALSE(c->Enabled()) << c->Text();
    EXPECT_EQ(f.Label1.Text(), "     Status: copying 37%...");
    f.Progress(patch::WorkStage::Patching, 5);
    EXPECT_EQ(f.Label1.Text(), "     Status: patching 5%...");
    EXPECT_FALSE(w.CloseQuery()) << "not while the work runs";
    EXPECT_FALSE(f.FadeOutTimer.Enabled());
    EXPECT_FALSE(w.ClosePosted());
    if (passSetsStatus) {
      f.EnablePatchButton(false);
      f.SetStatus("     Status: done!", {0, 128, 0});
    }
    EXPECT_FALSE(f.PatchButton.Enabled());
    f.WorkEnded();
    EXPECT_TRUE(f.SelectFileButton.Enabled() && f.AboutButton.Enabled() && f.BackupCheckBox.Enabled());
    EXPECT_EQ(f.PatchButton.Enabled(), !passSetsStatus);
    EXPECT_EQ(f.Label1.Text(), passSetsStatus ? "     Status: done!" : "     Status: file selected!");
    EXPECT_EQ(f.Label1.TextColour(), passSetsStatus ? RGB(0, 128, 0) : RGB(0, 0, 255));
    EXPECT_TRUE(w.ClosePosted()) << "the close asked for during the work";
  }
}

}  // namespace
