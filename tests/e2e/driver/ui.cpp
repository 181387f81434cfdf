/*
 * Finds the windows of a process, picks controls inside them and feeds keys to the system input
 * queue. Enumeration callbacks fill a vector passed through LPARAM, and Select walks that list,
 * comparing class names and, if asked, texts. Nothing is cached between calls, so each lookup sees
 * the windows as they are then. TypeKeys names no window: its keys go to whatever has the focus,
 * so the right window must be in front first.
 */
#include "ui.h"

#include <cctype>

namespace uidriver {

std::string ClassOf(HWND w) {
  char buf[256] = "";
  GetClassNameA(w, buf, sizeof buf);
  return buf;
}

// WM_GETTEXT reaches the control itself; GetWindowText on a window of another
// process would only give the caption the window manager keeps.
std::string TextOf(HWND w) {
  DWORD_PTR len = 0;
  if (!SendMessageTimeoutA(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &len)) return "";
  std::vector<char> buf(len + 2, '\0');
  DWORD_PTR got = 0;
  // If this times out, got stays 0 and the result is empty, as for a control without text.
  SendMessageTimeoutA(w, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG, 5000, &got);
  return std::string(buf.data(), got);
}

namespace {

struct TopLevelSearch {
  DWORD pid;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTopLevel(HWND w, LPARAM p) {
  auto* search = reinterpret_cast<TopLevelSearch*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == search->pid && IsWindowVisible(w)) search->found.push_back(w);
  return TRUE;
}

BOOL CALLBACK CollectChild(HWND w, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
  return TRUE;
}

}  // namespace

std::vector<HWND> TopLevels(DWORD pid) {
  TopLevelSearch search{pid, {}};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// EnumChildWindows also goes into nested children, so controls inside group boxes or panels are
// listed too.
std::vector<HWND> Descendants(HWND parent) {
  std::vector<HWND> all;
  EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&all));
  return all;
}

HWND Select(HWND root, const std::string& sel) {
  std::string cls = sel, text;
  int index = -1;
  bool byText = false;
  // A colon wins over '#': "Button:#1" looks for the text "#1", not for an index.
  if (size_t c = sel.find(':'); c != std::string::npos) {
    cls = sel.substr(0, c);
    text = sel.substr(c + 1);
    byText = true;
  } else if (size_t h = sel.find('#'); h != std::string::npos) {
    cls = sel.substr(0, h);
    index = atoi(sel.c_str() + h + 1);
  }
  int n = 0;
  for (HWND w : Descendants(root)) {
    if (lstrcmpiA(ClassOf(w).c_str(), cls.c_str()) != 0) continue;
    // n counts class matches only, from 0: with "Edit#1" the first Edit compares 0 and is passed
    // over, the second compares 1 and is returned. A bare class takes the first match.
    if (byText ? TextOf(w) == text : (index < 0 || n++ == index)) return w;
  }
  throw Failure{"no control " + sel};
}

WORD KeyCode(const std::string& name) {
  static const struct {
    const char* name;
    WORD vk;
  } keys[] = {{"tab", VK_TAB}, {"space", VK_SPACE}, {"enter", VK_RETURN}, {"escape", VK_ESCAPE},
              {"f4", VK_F4},   {"shift", VK_SHIFT}, {"alt", VK_MENU},     {"ctrl", VK_CONTROL}};
  for (const auto& k : keys)
    if (name == k.name) return k.vk;
  // Virtual-key codes of letters and digits equal their uppercase ASCII codes, so "a" gives 0x41.
  if (name.size() == 1) return static_cast<WORD>(toupper(static_cast<unsigned char>(name[0])));
  throw Failure{"unknown key " + name};
}

// "shift+tab": the modifiers go down in order, the last key is pressed, all
// come up in reverse.
void TypeKeys(const std::string& keys) {
  std::vector<WORD> codes;
  size_t start = 0;
  for (;;) {
    size_t plus = keys.find('+', start);
    // For the last name plus is npos, and substr cuts the huge count at the string's end.
    codes.push_back(KeyCode(keys.substr(start, plus - start)));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  std::vector<INPUT> in;
  for (WORD c : codes) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = c;
    in.push_back(i);
  }
  for (size_t k = codes.size(); k-- > 0;) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = codes[k];
    i.ki.dwFlags = KEYEVENTF_KEYUP;
    in.push_back(i);
  }
  // One call for the whole chord keeps other input from slipping in between its events.
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

HWND FocusOf(HWND w) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // GetFocus would see only the calling thread's queue, so the window's own thread is asked; info
  // starts zeroed, so a failed call gives null.
  GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info);
  return info.hwndFocus;
}

}  // namespace uidriver
