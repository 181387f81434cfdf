// uidriver.exe: drives a Windows GUI program from a test, under Wine or Windows.
//
// usage: uidriver.exe [COMMAND ...]
//   With arguments, runs each argument as one command line; without, reads
//   command lines from stdin. Every command answers with one line on stdout:
//     ok[<TAB>field...]     or     error<TAB>message
//   Fields escape "\" "\t" "\r" "\n" and bytes below 32 as \\ \t \r \n \xNN.
//   With arguments the first error ends the run with exit code 2.
//
// Command lines are words separated by blanks; "double quotes" keep blanks,
// and \" \\ inside them stand for " and \. Paths (start, openfile, lock) are
// UTF-8 and go to the wide-character calls, so a test can use any name.
//   start EXE [CWD]        start the program (no arguments)        -> pid
//   window [MS]            wait for its visible main window         -> caption
//   caption                the main window's caption                -> text
//   controls               every descendant: class, text, x, y, w, h (relative
//                          to the main window's client area), enabled, visible;
//                          one field per control, parts joined by "|"
//   text SEL / settext SEL TEXT / click SEL / checked SEL / enabled SEL / visible SEL
//                          SEL names a descendant of the main window:
//                          CLASS, CLASS:TEXT (exact text) or CLASS#N (N-th, from 0)
//   dialog [MS]            wait for a dialog (#32770) of the program -> title, text
//                          (the texts of its static controls, joined by "\n")
//   dcontrols              the current dialog's descendants: class, text, id
//   answer BUTTONTEXT      press that button of the current dialog (e.g. OK)
//   openfile PATH [MS]     wait for the open-file dialog, type PATH, press Open
//   cancel                 close the current dialog with Cancel
//   close                  a close request to the main window, as from its
//                          system menu (WM_SYSCOMMAND SC_CLOSE)
//   alpha                  the main window's opacity, 255 when not layered
//   rect                   the main window's client area on the screen: x, y, w, h
//   frame                  the main window's outer rectangle on the screen: x, y, w, h
//   hittest DX DY          WM_NCHITTEST at that offset from the outer top-left -> code
//   screen                 the screen's size: w, h
//   topmost                put the main window above all others
//   exit [MS]              wait for the program to end               -> exit code
//   alive                  1 while the program runs, else 0
//   kill                   end the program (exit code 99)
//   foreground             make the main window the active, foreground window
//   key KEYS               type on the keyboard, e.g. tab, shift+tab, space, alt+f4
//   focus                  the control that has the keyboard focus -> class, text
//   lock PATH              hold PATH open without sharing, until the driver ends
//   sleep MS               pause (for demonstrations, never for waiting)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui.h"

namespace {

using namespace uidriver;

// Generous: under a loaded machine with two cores Wine takes seconds over its
// usual pace, and a wait only lasts this long when something is wrong.
constexpr DWORD kDefaultTimeout = 30000;

PROCESS_INFORMATION program{};
HWND mainWindow = nullptr;
HWND currentDialog = nullptr;

std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c < 32) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else
      out += static_cast<char>(c);
  }
  return out;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    std::string w;
    if (line[i] == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        w += line[i];
      }
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ') w += line[i++];
    }
    words.push_back(w);
  }
  return words;
}

HWND NeedMain() {
  if (!mainWindow || !IsWindow(mainWindow)) throw Failure{"no main window (use: window)"};
  return mainWindow;
}

DWORD TimeoutArg(const std::vector<std::string>& a, size_t i) {
  return a.size() > i ? static_cast<DWORD>(atol(a[i].c_str())) : kDefaultTimeout;
}

HWND FindDialog() {
  for (HWND w : TopLevels(program.dwProcessId))
    if (ClassOf(w) == "#32770" && IsWindowEnabled(w)) return w;
  return nullptr;
}

HWND NeedDialog() {
  if (!currentDialog || !IsWindow(currentDialog)) currentDialog = FindDialog();
  if (!currentDialog) throw Failure{"no dialog"};
  return currentDialog;
}

// Waits until a dismissed dialog is gone, so that the next "dialog" cannot
// find it again.
void AwaitGone(HWND d) {
  WaitFor(kDefaultTimeout, "the dialog to close", [d] { return !IsWindow(d) || !IsWindowVisible(d); });
}

std::string Flag(bool b) { return b ? "1" : "0"; }

// The commands, one function each, and their table: the name a scenario
// sends, and the function that answers it.
using Words = std::vector<std::string>;
using Answer = std::vector<std::string>;

const std::string& Arg(const Words& a, size_t i) {
  if (a.size() <= i) throw Failure{a[0] + ": missing argument"};
  return a[i];
}

std::wstring WideArg(const Words& a, size_t i) {
  const std::string& utf8 = Arg(a, i);
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

Answer DoStart(const Words& a) {
  std::wstring exe = WideArg(a, 1);
  std::wstring line = L"\"" + exe + L"\"";
  std::wstring cwd = a.size() > 2 ? WideArg(a, 2) : std::wstring();
  // The program gets NUL as its standard handles: under Wine it would
  // otherwise hold the driver's output pipe open for as long as it runs.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nul;
  BOOL started = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                a.size() > 2 ? cwd.c_str() : nullptr, &si, &program);
  CloseHandle(nul);
  if (!started) throw Failure{"cannot start " + a[1] + ": error " + std::to_string(GetLastError())};
  mainWindow = currentDialog = nullptr;
  return {std::to_string(program.dwProcessId)};
}

Answer DoWindow(const Words& a) {
  mainWindow = WaitFor(TimeoutArg(a, 1), "the main window", [] {
    for (HWND w : TopLevels(program.dwProcessId))
      if (ClassOf(w) != "#32770" && GetWindow(w, GW_OWNER) == nullptr) return w;
    return HWND{};
  });
  return {TextOf(mainWindow)};
}

Answer DoCaption(const Words&) { return {TextOf(NeedMain())}; }

Answer DoControls(const Words&) {
  std::vector<std::string> out;
  POINT origin{0, 0};
  ClientToScreen(NeedMain(), &origin);
  for (HWND w : Descendants(mainWindow)) {
    RECT r;
    GetWindowRect(w, &r);
    out.push_back(ClassOf(w) + "|" + TextOf(w) + "|" + std::to_string(r.left - origin.x) + "|" +
                  std::to_string(r.top - origin.y) + "|" + std::to_string(r.right - r.left) + "|" +
                  std::to_string(r.bottom - r.top) + "|" + Flag(IsWindowEnabled(w)) + "|" + Flag(IsWindowVisible(w)));
  }
  return out;
}

Answer DoText(const Words& a) { return {TextOf(Select(NeedMain(), Arg(a, 1)))}; }

Answer DoSettext(const Words& a) {
  SendMessageA(Select(NeedMain(), Arg(a, 1)), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Arg(a, 2).c_str()));
  return {};
}

Answer DoClick(const Words& a) {
  // Posted: the click may open a modal box, which would block a sent message.
  PostMessageA(Select(NeedMain(), Arg(a, 1)), BM_CLICK, 0, 0);
  return {};
}

Answer DoChecked(const Words& a) {
  return {Flag(SendMessageA(Select(NeedMain(), Arg(a, 1)), BM_GETCHECK, 0, 0) == BST_CHECKED)};
}

Answer DoEnabled(const Words& a) { return {Flag(IsWindowEnabled(Select(NeedMain(), Arg(a, 1))))}; }

Answer DoVisible(const Words& a) { return {Flag(IsWindowVisible(Select(NeedMain(), Arg(a, 1))))}; }

Answer DoDialog(const Words& a) {
  currentDialog = WaitFor(TimeoutArg(a, 1), "a dialog", FindDialog);
  std::string text;
  for (HWND w : Descendants(currentDialog)) {
    if (ClassOf(w) != "Static") continue;
    std::string t = TextOf(w);
    if (t.empty()) continue;
    if (!text.empty()) text += "\n";
    text += t;
  }
  return {TextOf(currentDialog), text};
}

Answer DoDcontrols(const Words&) {
  std::vector<std::string> out;
  for (HWND w : Descendants(NeedDialog()))
    out.push_back(ClassOf(w) + "|" + TextOf(w) + "|" + std::to_string(GetDlgCtrlID(w)));
  return out;
}

Answer DoAnswer(const Words& a) {
  HWND d = NeedDialog();
  HWND b = Select(d, "Button:" + Arg(a, 1));
  PostMessageA(d, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(b), BN_CLICKED), reinterpret_cast<LPARAM>(b));
  currentDialog = nullptr;
  AwaitGone(d);
  return {};
}

Answer DoOpenfile(const Words& a) {
  // The file name field: the edit edt1 (0x480), or the edit inside the
  // combo box cmb13 (0x47C), which carries the same id.
  HWND field = nullptr;
  currentDialog = WaitFor(TimeoutArg(a, 2), "the open-file dialog", [&field] {
    HWND d = FindDialog();
    if (!d) return HWND{};
    for (HWND w : Descendants(d)) {
      int id = GetDlgCtrlID(w);
      if (ClassOf(w) == "Edit" && (id == 0x480 || id == 0x47C)) field = w;
    }
    return field ? d : HWND{};
  });
  const std::wstring path = WideArg(a, 1);
  SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  std::string title = TextOf(currentDialog);
  PostMessageA(currentDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  AwaitGone(currentDialog);
  currentDialog = nullptr;
  return {title};
}

Answer DoCancel(const Words&) {
  HWND d = NeedDialog();
  PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  currentDialog = nullptr;
  AwaitGone(d);
  return {};
}

Answer DoClose(const Words&) {
  PostMessageA(NeedMain(), WM_SYSCOMMAND, SC_CLOSE, 0);
  return {};
}

Answer DoAlpha(const Words&) {
  BYTE alpha = 255;
  DWORD flags = 0;
  if (GetWindowLongA(NeedMain(), GWL_EXSTYLE) & WS_EX_LAYERED)
    GetLayeredWindowAttributes(mainWindow, nullptr, &alpha, &flags);
  return {std::to_string(alpha)};
}

Answer DoRect(const Words&) {
  RECT r;
  GetClientRect(NeedMain(), &r);
  POINT p{0, 0};
  ClientToScreen(mainWindow, &p);
  return {std::to_string(p.x), std::to_string(p.y), std::to_string(r.right), std::to_string(r.bottom)};
}

Answer DoFrame(const Words&) {
  RECT r;
  GetWindowRect(NeedMain(), &r);
  return {std::to_string(r.left), std::to_string(r.top), std::to_string(r.right - r.left),
          std::to_string(r.bottom - r.top)};
}

Answer DoHittest(const Words& a) {
  RECT r;
  GetWindowRect(NeedMain(), &r);
  int x = r.left + atoi(Arg(a, 1).c_str()), y = r.top + atoi(Arg(a, 2).c_str());
  DWORD_PTR hit = 0;
  SendMessageTimeoutA(mainWindow, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 5000, &hit);
  return {std::to_string(static_cast<int>(hit))};
}

Answer DoScreen(const Words&) {
  return {std::to_string(GetSystemMetrics(SM_CXSCREEN)), std::to_string(GetSystemMetrics(SM_CYSCREEN))};
}

Answer DoTopmost(const Words&) {
  SetWindowPos(NeedMain(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return {};
}

Answer DoExit(const Words& a) {
  if (!program.hProcess) throw Failure{"no program"};
  if (WaitForSingleObject(program.hProcess, TimeoutArg(a, 1)) != WAIT_OBJECT_0)
    throw Failure{"timed out waiting for the program to end"};
  DWORD code = 0;
  GetExitCodeProcess(program.hProcess, &code);
  return {std::to_string(code)};
}

Answer DoAlive(const Words&) {
  return {Flag(program.hProcess && WaitForSingleObject(program.hProcess, 0) == WAIT_TIMEOUT)};
}

Answer DoKill(const Words&) {
  if (program.hProcess) TerminateProcess(program.hProcess, 99);
  return {};
}

Answer DoForeground(const Words&) {
  HWND w = NeedMain();
  WaitFor(kDefaultTimeout, "the main window to come to the foreground", [w] {
    if (GetForegroundWindow() != w) SetForegroundWindow(w);
    return GetForegroundWindow() == w;
  });
  return {};
}

Answer DoKey(const Words& a) {
  TypeKeys(Arg(a, 1));
  return {};
}

Answer DoFocus(const Words&) {
  HWND f = FocusOf(NeedMain());
  if (!f) return {"", ""};
  return {ClassOf(f), TextOf(f)};
}

Answer DoLock(const Words& a) {
  HANDLE h = CreateFileW(WideArg(a, 1).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw Failure{"cannot lock " + a[1]};
  return {};
}

Answer DoSleep(const Words& a) {
  Sleep(static_cast<DWORD>(atol(Arg(a, 1).c_str())));
  return {};
}

struct Command {
  const char* name;
  Answer (*run)(const Words& a);
};

constexpr Command kCommands[] = {
    {"start", DoStart},     {"window", DoWindow},
    {"caption", DoCaption}, {"controls", DoControls},
    {"text", DoText},       {"settext", DoSettext},
    {"click", DoClick},     {"checked", DoChecked},
    {"enabled", DoEnabled}, {"visible", DoVisible},
    {"dialog", DoDialog},   {"dcontrols", DoDcontrols},
    {"answer", DoAnswer},   {"openfile", DoOpenfile},
    {"cancel", DoCancel},   {"close", DoClose},
    {"alpha", DoAlpha},     {"rect", DoRect},
    {"frame", DoFrame},     {"hittest", DoHittest},
    {"screen", DoScreen},   {"topmost", DoTopmost},
    {"exit", DoExit},       {"alive", DoAlive},
    {"kill", DoKill},       {"foreground", DoForeground},
    {"key", DoKey},         {"focus", DoFocus},
    {"lock", DoLock},       {"sleep", DoSleep},
};

Answer Run(const Words& a) {
  for (const Command& command : kCommands)
    if (a[0] == command.name) return command.run(a);
  throw Failure{"unknown command " + a[0]};
}

// One command line: one answer line. False after an error.
bool Execute(const std::string& line) {
  std::vector<std::string> words = Split(line);
  if (words.empty()) return true;
  try {
    std::string out = "ok";
    for (const std::string& f : Run(words)) out += "\t" + Escape(f);
    printf("%s\n", out.c_str());
    fflush(stdout);
    return true;
  } catch (const Failure& f) {
    printf("error\t%s\n", Escape(f.text).c_str());
    fflush(stdout);
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; ++i)
      if (!Execute(argv[i])) return 2;
    return 0;
  }
  char buf[8192];
  while (fgets(buf, sizeof buf, stdin)) {
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line == "quit") break;
    Execute(line);
  }
  return 0;
}
