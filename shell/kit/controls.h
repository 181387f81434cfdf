// The child controls of the main window. Each takes CreateArgs with defaults;
// clicks come back through onClick with the control as the sender.
#pragma once

#include "shell/kit/event.h"
#include "shell/kit/window.h"

namespace kit {

struct ControlArgs {
  HWND parent = nullptr;
  Bounds bounds;
  const char* text = "";  // a literal: building the window makes no strings
  HFONT font = nullptr;   // nullptr keeps the inherited default font
};

// Single-line static text; "&" is shown as is, no word wrap.
class Label : public Control {
 public:
  void Create(const ControlArgs& args);
};

// Multi-line read-only edit box that wraps long lines and scrolls vertically.
class Memo : public Control {
 public:
  void Create(const ControlArgs& args);
  void Append(const std::string& text);
};

class Button : public Control {
 public:
  void Create(const ControlArgs& args);
  Event<Button& /*sender*/> onClick;

 private:
  void OnCommand(WORD code) override;
};

// A check box that toggles on click.
class CheckBox : public Control {
 public:
  void Create(const ControlArgs& args);
  bool Checked() const;
  Event<CheckBox& /*sender*/> onClick;

 private:
  void OnCommand(WORD code) override;
};

// A framed area whose background is a pattern brush made from a bitmap resource.
struct PictureArgs {
  HWND parent = nullptr;
  Bounds bounds;
  const char* bitmapResource = nullptr;
};

class Picture : public Window {
 public:
  ~Picture() override;
  void Create(const PictureArgs& args);

 private:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  HBITMAP bitmap_ = nullptr;
  HBRUSH brush_ = nullptr;
};

}  // namespace kit
