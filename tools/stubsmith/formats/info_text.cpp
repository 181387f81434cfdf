#include "tools/stubsmith/formats/info_text.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "tools/stubsmith/formats/wording.h"

namespace stubsmith {
namespace {

// The code points of the bytes 0x80 to 0x9F in Windows-1252; 0 where the
// code page has none. 0xA0 to 0xFF are the code points of the same value.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Windows-1252 byte of a code point, or 0 when there is none.
uint8_t ToCodePage(uint32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] != 0 && kHigh[i] == c) return static_cast<uint8_t>(0x80 + i);
  return 0;
}

// The code points of text, or false when it is not well-formed UTF-8.
bool DecodeUtf8(ByteSpan text, std::vector<uint32_t>& out) {
  for (size_t i = 0; i < text.size();) {
    const uint8_t lead = text[i];
    const int extra = lead < 0x80                   ? 0
                      : lead >= 0xC2 && lead < 0xE0 ? 1
                      : lead >= 0xE0 && lead < 0xF0 ? 2
                      : lead >= 0xF0 && lead < 0xF5 ? 3
                                                    : -1;
    if (extra < 0 || text.size() - i <= static_cast<size_t>(extra)) return false;
    uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      if ((text[i + k] & 0xC0) != 0x80) return false;
      c = c << 6 | (text[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (c < kLeast[extra] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return false;
    out.push_back(c);
    i += extra + 1;
  }
  return true;
}

// A UTF-16 byte-order mark, little- or big-endian.
bool HasUtf16Mark(ByteSpan text) {
  return text.size() >= 2 && ((text[0] == 0xFF && text[1] == 0xFE) || (text[0] == 0xFE && text[1] == 0xFF));
}

// The code points of a UTF-16 text after its byte-order mark; an unpaired
// surrogate becomes U+FFFD, which has no code in Windows-1252 and so is named.
std::vector<uint32_t> DecodeUtf16(ByteSpan body, bool bigEndian) {
  std::vector<uint32_t> out;
  auto unit = [&](size_t i) -> uint32_t { return bigEndian ? body[i] << 8 | body[i + 1] : body[i + 1] << 8 | body[i]; };
  for (size_t i = 0; i + 1 < body.size(); i += 2) {
    const uint32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < body.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
      out.push_back(0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00));
      i += 2;
    } else {
      out.push_back(u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
  }
  return out;
}

// Windows edit boxes before Windows 10 1809 break lines at CR LF only: a lone
// LF (Linux) or CR (old Mac OS) becomes CR LF.
size_t ToCrLf(Bytes& text) {
  Bytes out;
  size_t changed = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t b = text[i];
    const bool lone =
        (b == '\n' && (i == 0 || text[i - 1] != '\r')) || (b == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
    if (lone) {
      out.insert(out.end(), {'\r', '\n'});
      ++changed;
    } else {
      out.push_back(b);
    }
  }
  text = std::move(out);
  return changed;
}

std::string CodePointName(uint32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", c);
  return text;
}

void WarnControls(ByteSpan shipped, std::vector<std::string>& warnings) {
  size_t controls = 0, zeroAt = SIZE_MAX;
  for (size_t i = 0; i < shipped.size(); ++i) {
    const uint8_t b = shipped[i];
    if (b == 0 && zeroAt == SIZE_MAX) zeroAt = i;
    if (b < 0x20 && b != '\t' && b != '\r' && b != '\n') ++controls;
  }
  if (controls > 0)
    warnings.push_back(
        "the text holds " + Count(controls, "control byte", "control bytes") +
        (zeroAt != SIZE_MAX ? "; the window shows it only up to the zero byte at " + HexOffset(zeroAt) : "") +
        "; is it a text file?");
}

}  // namespace

bool LooksBinary(ByteSpan text, std::string& why) {
  if (HasUtf16Mark(text)) return false;  // UTF-16, whose zero bytes are half its characters
  size_t zeros = 0, evenZeros = 0, controls = 0, first = SIZE_MAX;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t b = text[i];
    if (b == 0) ++zeros, evenZeros += i % 2 == 0, first = std::min(first, i);
    if (b < 0x20 && b != '\t' && b != '\r' && b != '\n' && b != '\f') ++controls;
  }
  // A few stray control bytes are worth a warning; zero bytes, or control
  // bytes by the dozen, make a picture, an archive or a program.
  if (zeros == 0 && controls * 20 <= text.size()) return false;
  const bool utf16 = zeros * 4 >= text.size() && (evenZeros * 10 >= zeros * 9 || evenZeros * 10 <= zeros);
  why = "this is not a text file: it holds " +
        (zeros > 0 ? Count(zeros, "zero byte", "zero bytes") + " (the first at " + HexOffset(first) + ")"
                   : Count(controls, "control byte", "control bytes")) +
        (utf16 ? "; if it is UTF-16 text, save it with a byte-order mark or as UTF-8"
               : "; --info takes a text, in Windows-1252, UTF-8 or UTF-16");
  return true;
}

Bytes PrepareInfoText(ByteSpan text, std::vector<std::string>& warnings, std::vector<std::string>* notes) {
  const bool mark = text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF;
  const bool utf16 = HasUtf16Mark(text);
  ByteSpan body = mark ? text.subspan(3) : utf16 ? text.subspan(2) : text;
  std::vector<uint32_t> points;
  bool wide = false;
  for (uint8_t b : body) wide = wide || b >= 0x80;
  Bytes shipped(body.begin(), body.end());
  if (utf16) {
    points = DecodeUtf16(body, text[0] == 0xFE);
    if (body.size() % 2 != 0) warnings.push_back("the UTF-16 text ends in half a character, which is left out");
    if (notes) notes->push_back("converted from UTF-16 to Windows-1252");
  }
  if (utf16 || ((mark || wide) && DecodeUtf8(body, points))) {
    shipped.clear();
    std::map<uint32_t, size_t> missing;  // code point: times
    for (uint32_t c : points) {
      const uint8_t b = ToCodePage(c);
      if (b == 0 && c != 0) ++missing[c];
      shipped.push_back(b == 0 && c != 0 ? '?' : b);
    }
    if (!missing.empty()) {
      std::string names;
      size_t shown = 0;
      for (const auto& [c, times] : missing)
        if (shown++ < 5) names += (names.empty() ? "" : ", ") + CodePointName(c);
      if (missing.size() > 5) names += " and " + std::to_string(missing.size() - 5) + " more";
      warnings.push_back(Count(missing.size(), "character has", "characters have") + " no code in Windows-1252 and " +
                         (missing.size() == 1 ? "shows" : "show") + " as \"?\": " + names);
    }
  }
  if (const size_t lines = ToCrLf(shipped); lines > 0 && notes)
    notes->push_back(Count(lines, "line end", "line ends") + " converted to CR LF, which the window needs");
  WarnControls(shipped, warnings);
  if (shipped.size() > kInfoTextLimit)
    warnings.push_back("the text is " + Count(shipped.size(), "byte", "bytes") +
                       ", more than 64 KiB: the window takes seconds to appear with it");
  return shipped;
}

}  // namespace stubsmith
