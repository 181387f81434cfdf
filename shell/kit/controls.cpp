/*
 * Builds labels, memos, buttons and check boxes on system window classes, and a picture area on
 * the toolkit's own class. A click reaches the parent as WM_COMMAND, which calls the control's
 * OnCommand, which in turn calls onClick. Picture receives its messages directly and paints its
 * own background.
 */
#include "shell/kit/controls.h"

namespace kit {

void Label::Create(const ControlArgs& a) {
  CreateChild("STATIC", a.parent, SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, a.bounds, a.text);
  if (a.font) SetFont(a.font);
}

void Memo::Create(const ControlArgs& a) {
  CreateChild("EDIT", a.parent, ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL, WS_EX_CLIENTEDGE, a.bounds,
              a.text);
  // An information file may be longer than an edit box takes by default.
  SendMessageA(hwnd_, EM_SETLIMITTEXT, 0, 0);
  if (a.font) SetFont(a.font);
}

void Memo::Append(const std::string& text) {
  int end = GetWindowTextLengthA(hwnd_);
  // An empty selection at the end turns the replacement below into an insertion; otherwise text
  // the user had selected would be overwritten.
  SendMessageA(hwnd_, EM_SETSEL, end, end);
  SendMessageA(hwnd_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void Button::Create(const ControlArgs& a) {
  CreateChild("BUTTON", a.parent, BS_PUSHBUTTON | WS_TABSTOP, 0, a.bounds, a.text);
  if (a.font) SetFont(a.font);
}

void Button::OnCommand(WORD code) {
  // Other notification codes are ignored, and a button without a handler does nothing.
  if (code == BN_CLICKED && onClick) onClick(*this);
}

void CheckBox::Create(const ControlArgs& a) {
  CreateChild("BUTTON", a.parent, BS_AUTOCHECKBOX | WS_TABSTOP, 0, a.bounds, a.text);
  if (a.font) SetFont(a.font);
}

// The automatic style toggles the box before BN_CLICKED is sent, so an onClick handler already
// reads the new state here.
bool CheckBox::Checked() const { return SendMessageA(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void CheckBox::OnCommand(WORD code) {
  if (code == BN_CLICKED && onClick) onClick(*this);
}

Picture::~Picture() {
  // Deleting a pattern brush does not delete its bitmap, so both are released.
  if (brush_) DeleteObject(brush_);
  if (bitmap_) DeleteObject(bitmap_);
}

void Picture::Create(const PictureArgs& a) {
  if (a.bitmapResource) {
    bitmap_ = LoadBitmapA(GetModuleHandleA(nullptr), a.bitmapResource);
    if (bitmap_) brush_ = CreatePatternBrush(bitmap_);
  }
  // The brush is ready before the visible window exists and can ask for its background. If loading
  // failed, HandleMessage fills with the face colour.
  CreateOwn("PatcherPicture", a.parent, WS_CHILD | WS_VISIBLE | WS_BORDER, 0, a.bounds, "", nullptr);
}

LRESULT Picture::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(hwnd_, &r);
    // The brush starts at the client area's corner, so the picture's top-left
    // pixel shows there.
    FillRect(reinterpret_cast<HDC>(wp), &r, brush_ ? brush_ : GetSysColorBrush(COLOR_BTNFACE));
    return 1;
  }
  return Window::HandleMessage(msg, wp, lp);
}

}  // namespace kit
