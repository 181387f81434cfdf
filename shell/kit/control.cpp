/*
 * Ties one C++ object to one window and supplies its colours. CreateChild makes a window of a
 * system class, then Bind stores the object's address in the window's user data, from which
 * FromHandle recovers it. The colour setters store a choice and request a repaint; the choice
 * takes effect when the parent passes a WM_CTLCOLOR* message on to OnCtlColour.
 */
#include "shell/kit/control.h"

#include <vector>

namespace kit {

namespace {
// Tells our objects apart from foreign values in GWLP_USERDATA.
constexpr LONG_PTR kNoObject = 0;
}  // namespace

Control::~Control() {
  if (backBrush_) DeleteObject(backBrush_);
}

void Control::CreateChild(const char* className, HWND parent, DWORD style, DWORD exStyle, const Bounds& b,
                          const char* text) {
  HWND hwnd = CreateWindowExA(exStyle, className, text, style | WS_CHILD | WS_VISIBLE, b.left, b.top, b.width, b.height,
                              parent, nullptr, GetModuleHandleA(nullptr), nullptr);
  // Binding happens after creation, so for messages sent while the window is being made FromHandle
  // still returns nullptr.
  Bind(hwnd);
}

void Control::Bind(HWND hwnd) {
  hwnd_ = hwnd;
  if (hwnd) SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Control* Control::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  LONG_PTR p = GetWindowLongPtrA(hwnd, GWLP_USERDATA);
  return p == kNoObject ? nullptr : reinterpret_cast<Control*>(p);
}

std::string Control::Text() const {
  int n = GetWindowTextLengthA(hwnd_);
  // The length excludes the terminating zero, hence one extra byte; an empty text gives a one-byte
  // buffer.
  std::vector<char> buf(n + 1);
  GetWindowTextA(hwnd_, buf.data(), n + 1);
  return std::string(buf.data());
}

void Control::SetText(const std::string& text) { SetWindowTextA(hwnd_, text.c_str()); }

bool Control::Enabled() const { return IsWindowEnabled(hwnd_) != 0; }

void Control::SetEnabled(bool on) { EnableWindow(hwnd_, on); }

void Control::SetVisible(bool on) { ShowWindow(hwnd_, on ? SW_SHOW : SW_HIDE); }

void Control::SetFont(HFONT font) { SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE); }

void Control::SetTextColour(COLORREF colour) {
  textColour_ = colour;
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void Control::SetBackColour(COLORREF colour) {
  backColour_ = colour;
  if (backBrush_) DeleteObject(backBrush_);
  // With kSystemColour there is no brush, which OnCtlColour reads as "no background chosen".
  backBrush_ = colour == kSystemColour ? nullptr : CreateSolidBrush(colour);
  InvalidateRect(hwnd_, nullptr, TRUE);
}

HBRUSH Control::OnCtlColour(HDC dc) {
  if (textColour_ == kSystemColour && !backBrush_) return nullptr;
  // A static or read-only edit paints on the face colour unless told otherwise.
  COLORREF back = backBrush_ ? backColour_ : GetSysColor(COLOR_BTNFACE);
  if (textColour_ != kSystemColour) SetTextColor(dc, textColour_);
  SetBkColor(dc, back);
  // Both brushes stay out of the caller's ownership: backBrush_ belongs to this object, the other
  // to the system. With just a text colour set, the system's face brush is returned.
  return backBrush_ ? backBrush_ : GetSysColorBrush(COLOR_BTNFACE);
}

Font::~Font() {
  if (font_) DeleteObject(font_);
}

void Font::Create(const char* face, int height) {
  font_ = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

}  // namespace kit
