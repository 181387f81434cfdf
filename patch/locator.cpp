#include "patch/locator.h"

#include <optional>

#include "patch/format.h"

namespace patch {
namespace {

constexpr int kWindow = 9;

// A window's text starts with exactly as many '0' characters as the window
// has leading zero bytes, because a non-zero byte's text never starts with
// '0'. So only windows with four zero bytes and then a non-zero byte can
// render as a marker's text; the others are passed without rendering.
// Returns which format's marker the window starts with, if any.
std::optional<PayloadFormat> WindowFormat(const uint8_t* window) {
  if ((window[0] | window[1] | window[2] | window[3]) != 0 || window[4] == 0) return std::nullopt;
  for (size_t f = 0; f < kFormatCount; ++f)
    if (WindowText(window, 4 + kFormats[f]->headerSize) == kFormats[f]->markerText)
      return static_cast<PayloadFormat>(f);
  return std::nullopt;
}

// The next window that can start a marker: none starts at or before the last
// non-zero byte of the window's first four, so about a quarter of the
// windows of the program's image are read.
uint64_t Step(const uint8_t* window) { return window[3] ? 4 : window[2] ? 3 : window[1] ? 2 : 1; }

}  // namespace

std::string WindowText(const uint8_t* window, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += rtl::DecimalText(window[i]);
  return text;
}

uint64_t LocatePayload(rtl::File& self) {
  // One slide for both formats; a BPS marker before the IPS one is a copy
  // of the other format, whose IPS-looking bytes are no patch of its own.
  const PayloadAt at = LocateAnyPayload(self);
  if (at.format != PayloadFormat::Ips) throw rtl::IoError(static_cast<int>(rtl::IoCode::EndOfFile));
  return at.header;
}

PayloadAt LocateAnyPayload(rtl::File& self) {
  // The first bytes behind four zero bytes: a marker when the file starts
  // with the header. Read apart from the slide, since a plain patch can be
  // shorter than the window; the shortest BPS payload (header, three sizes,
  // CRCs) is longer than it.
  uint8_t window[kWindow] = {};
  self.Seek(0);
  const uint64_t size = self.Size();
  const size_t first = size < kWindow - 4 ? static_cast<size_t>(size) : kWindow - 4;
  if (first > 0) self.Read(window + 4, first);
  if (const std::optional<PayloadFormat> f = WindowFormat(window)) {
    self.Seek(FormatOf(*f).headerSize);
    return {*f, 0};
  }
  for (uint64_t p = 0;; p += Step(window)) {
    self.Seek(p);
    self.Read(window, kWindow);
    if (const std::optional<PayloadFormat> f = WindowFormat(window)) {
      self.Seek(p + 4 + FormatOf(*f).headerSize);
      return {*f, p + 4};
    }
  }
}

}  // namespace patch
