#include "shell/creation_date.h"

#include "common/shipped_copy.h"

namespace {

// The compiler's date and time of this file ("Dec 22 2026", "08:20:07") as
// the fields of the line; the field's text then comes from shipped::DateField,
// the one place that formats it.
constexpr int Digits2(const char* p) { return (p[0] == ' ' ? 0 : p[0] - '0') * 10 + (p[1] - '0'); }

constexpr int MonthOf(const char* date) {
  constexpr const char* kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  for (int m = 0; m < 12; ++m)
    if (kMonths[3 * m] == date[0] && kMonths[3 * m + 1] == date[1] && kMonths[3 * m + 2] == date[2]) return m + 1;
  return 1;
}

constexpr shipped::DateTime kBuilt{
    MonthOf(__DATE__), Digits2(__DATE__ + 4), Digits2(__DATE__ + 7) * 100 + Digits2(__DATE__ + 9),
    Digits2(__TIME__), Digits2(__TIME__ + 3), Digits2(__TIME__ + 6)};

struct Line {
  char text[43];
};

constexpr Line MakeLine() {
  Line line{};
  size_t n = 0;
  for (char c : shipped::kDateLinePrefix) line.text[n++] = c;
  for (char c : shipped::DateField(kBuilt)) line.text[n++] = c;
  line.text[n++] = '\r';
  line.text[n++] = '\n';
  return line;
}

// The generator of shipped copies finds the line by searching the image for
// " Date of creation: " and restamps the 21 bytes after it in place, so it
// must stay one contiguous 42-byte object that occurs exactly once in the
// exe: built here whole at compile time, never copied elsewhere.
constexpr Line kLine = MakeLine();
static_assert(kLine.text[40] == '\r' && kLine.text[41] == '\n' && kLine.text[42] == '\0');

}  // namespace

const char* const CreationDateLine = kLine.text;
