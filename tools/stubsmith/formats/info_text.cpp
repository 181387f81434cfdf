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

// A code point as UTF-8, for messages.
std::string Utf8Of(uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6), out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12), out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18), out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F)), out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The character itself where a console can show it, and its code point:
// "中 (U+4E2D)"; controls, marks that combine and U+FFFD (a broken
// character) by their code alone.
std::string CodePointName(uint32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", c);
  const bool printable = c >= 0xA0 && c != 0xFFFD && !(c >= 0x300 && c < 0x370) && !(c >= 0xD800 && c < 0xE000);
  return printable ? Utf8Of(c) + " (" + text + ")" : text;
}

// "line 3", "lines 2, 5 and 9", "lines 2, 5, 9 and 4 more".
std::string LinesText(const std::vector<size_t>& lines) {
  constexpr size_t kShown = 3;
  std::string text = lines.size() == 1 ? "line " : "lines ";
  for (size_t i = 0; i < lines.size() && i < kShown; ++i) {
    const bool last = i + 1 == lines.size();
    text += (i == 0 ? "" : last ? " and " : ", ") + std::to_string(lines[i]);
  }
  if (lines.size() > kShown) text += " and " + std::to_string(lines.size() - kShown) + " more";
  return text;
}

// The box-drawing and block characters of the DOS code page 437 at bytes
// 0xB0 to 0xDF, where Windows-1252 has letters and signs.
constexpr uint16_t kDosBoxes[48] = {
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
};
bool IsDosBox(uint8_t b) { return b >= 0xB0 && b <= 0xDF; }

// A text drawn in code page 437, as .nfo files are: box bytes that stand in
// runs (a frame's line, a block of shading), which a Windows-1252 text
// of accented capitals next to each other hardly has.
void WarnDosText(ByteSpan text, std::vector<std::string>& warnings) {
  size_t inRuns = 0, firstLine = 0, lastLine = 0, line = 1;
  std::map<uint8_t, size_t> seen;  // byte: times
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') ++line;
    if (!IsDosBox(text[i])) continue;
    const bool run = (i > 0 && IsDosBox(text[i - 1])) || (i + 1 < text.size() && IsDosBox(text[i + 1]));
    if (!run) continue;
    ++inRuns, ++seen[text[i]];
    if (firstLine == 0) firstLine = line;
    lastLine = line;
  }
  if (inRuns < 8) return;
  // The most frequent ones, as examples of what changes.
  std::vector<std::pair<size_t, uint8_t>> often;
  for (const auto& [b, times] : seen) often.emplace_back(times, b);
  std::sort(often.rbegin(), often.rend());
  std::string from, to;
  for (size_t i = 0; i < often.size() && i < 5; ++i) {
    from += (i == 0 ? "" : " ") + Utf8Of(kDosBoxes[often[i].second - 0xB0]);
    to += (i == 0 ? "" : " ") + Utf8Of(often[i].second);
  }
  warnings.push_back("the text looks like a DOS text (code page 437), as .nfo files are: its " +
                     Count(inRuns, "box-drawing byte", "box-drawing bytes") + " (" +
                     (firstLine == lastLine
                          ? "on line " + std::to_string(firstLine)
                          : "lines " + std::to_string(firstLine) + " to " + std::to_string(lastLine)) +
                     ") show in the window as the Windows-1252 letters " + to + " instead of " + from +
                     "; draw the frames with - | + and the like, or save the text as UTF-8 and see what it becomes");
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
  const bool utf8 = !utf16 && (mark || wide) && DecodeUtf8(body, points);
  if (utf8 && notes && wide) notes->push_back("converted from UTF-8 to Windows-1252");
  if (utf16 || utf8) {
    shipped.clear();
    std::map<uint32_t, std::vector<size_t>> missing;  // code point: the lines it is on
    size_t line = 1;
    for (size_t i = 0; i < points.size(); ++i) {
      const uint32_t c = points[i];
      if (c == '\n' || (c == '\r' && (i + 1 == points.size() || points[i + 1] != '\n'))) ++line;
      const uint8_t b = ToCodePage(c);
      if (b == 0 && c != 0) {
        std::vector<size_t>& lines = missing[c];
        if (lines.empty() || lines.back() != line) lines.push_back(line);
      }
      shipped.push_back(b == 0 && c != 0 ? '?' : b);
    }
    if (!missing.empty()) {
      std::string names;
      size_t shown = 0;
      for (const auto& [c, lines] : missing)
        if (shown++ < 5) names += (names.empty() ? "" : ", ") + CodePointName(c) + " on " + LinesText(lines);
      if (missing.size() > 5) names += " and " + std::to_string(missing.size() - 5) + " more";
      warnings.push_back(Count(missing.size(), "character has", "characters have") + " no code in Windows-1252 and " +
                         (missing.size() == 1 ? "shows" : "show") + " as \"?\": " + names);
    }
  } else if (wide) {
    WarnDosText(body, warnings);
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
