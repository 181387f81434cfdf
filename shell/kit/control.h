// The base of every control of the toolkit: one C++ object bound to one
// window. Windows of system classes (BUTTON, EDIT, STATIC) carry the object in
// GWLP_USERDATA, so a parent hands each notification back to the control that
// sent it instead of switching on control ids.
#pragma once

#include <windows.h>

#include <string>

namespace kit {

// A colour that leaves the system's default in place.
inline constexpr COLORREF kSystemColour = CLR_INVALID;

struct Bounds {
  int left = 0, top = 0, width = 0, height = 0;
};

class Control {
 public:
  Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control();

  HWND Handle() const { return hwnd_; }
  std::string Text() const;
  void SetText(const std::string& text);
  bool Enabled() const;
  void SetEnabled(bool on);
  void SetVisible(bool on);
  void SetFont(HFONT font);
  // Colours the parent applies when the control asks how to paint itself.
  void SetTextColour(COLORREF colour);
  COLORREF TextColour() const { return textColour_; }
  void SetBackColour(COLORREF colour);

  // A WM_COMMAND notification (BN_CLICKED, EN_CHANGE, ...) sent by this control.
  virtual void OnCommand(WORD /*code*/) {}
  // WM_CTLCOLOR*: prepares the DC; nullptr lets the system paint as usual.
  HBRUSH OnCtlColour(HDC dc);

  // The object bound to a window, nullptr for windows that are not ours.
  static Control* FromHandle(HWND hwnd);

 protected:
  // A window of a system class, with this object bound to it.
  void CreateChild(const char* className, HWND parent, DWORD style, DWORD exStyle, const Bounds& bounds,
                   const char* text);
  void Bind(HWND hwnd);

  HWND hwnd_ = nullptr;

 private:
  COLORREF textColour_ = kSystemColour;
  COLORREF backColour_ = kSystemColour;
  HBRUSH backBrush_ = nullptr;
};

// A font owned by the object that holds it.
class Font {
 public:
  Font() = default;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  ~Font();
  // height: character cell height in logical units (a positive LOGFONT height).
  void Create(const char* face, int height);
  HFONT Handle() const { return font_; }

 private:
  HFONT font_ = nullptr;
};

}  // namespace kit
