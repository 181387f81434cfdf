#include "tools/stubsmith/formats/date_line.h"

#include <cstdio>
#include <ctime>

namespace stubsmith {
namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, because month - 1 indexes the table; ParseStampDate tests that before
// it calls.
int DaysIn(int month, int year) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Reads between minDigits and maxDigits decimal digits at text[pos].
bool Number(std::string_view text, size_t& pos, size_t minDigits, size_t maxDigits, int& value) {
  size_t start = pos;
  value = 0;
  // Stops at maxDigits even if digits follow: in "123/" a two-digit field leaves the 3, which
  // Expect then refuses.
  while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9')
    value = value * 10 + (text[pos++] - '0');
  return pos - start >= minDigits;
}

bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

// Fills d while it reads, so after a false return d may hold partial or out-of-range values.
bool ParseStampDate(std::string_view text, StampDate& d, std::string& error) {
  size_t p = 0;
  bool shape = Number(text, p, 2, 2, d.month) && Expect(text, p, '/') && Number(text, p, 2, 2, d.day) &&
               Expect(text, p, '/') && Number(text, p, 4, 4, d.year) && Expect(text, p, ' ') &&
               Number(text, p, 1, 2, d.hour) && Expect(text, p, ':') && Number(text, p, 1, 2, d.minute) &&
               Expect(text, p, ':') && Number(text, p, 1, 2, d.second) && p == text.size();
  if (!shape) {
    error = "the date \"" + std::string(text) + "\" is not of the form MM/DD/YYYY H:M:S";
    return false;
  }
  struct Field {
    const char* name;
    int value, low, high;
  };
  // The month comes first, so a bad one is reported before the day, whose limit then falls back to
  // 31. For 02/30/2023 the day's limit is 28, and the message names the day.
  const Field fields[] = {{"month", d.month, 1, 12},
                          {"day", d.day, 1, d.month >= 1 && d.month <= 12 ? DaysIn(d.month, d.year) : 31},
                          {"hour", d.hour, 0, 23},
                          {"minute", d.minute, 0, 59},
                          {"second", d.second, 0, 59}};
  for (const Field& f : fields)
    if (f.value < f.low || f.value > f.high) {
      error = "the date \"" + std::string(text) + "\" does not exist: the " + f.name + " is " +
              std::to_string(f.value) + ", not " + std::to_string(f.low) + " to " + std::to_string(f.high);
      return false;
    }
  return true;
}

std::string FormatDateField(const StampDate& d) {
  const auto field = shipped::DateField(d);
  return std::string(field.begin(), field.end());
}

StampDate CurrentStampDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  // tm counts months from 0 and years from 1900.
  return StampDate{local.tm_mon + 1, local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec};
}

bool FindDateLine(ByteSpan image, size_t& offset, std::string& error) {
  ByteSpan prefix(reinterpret_cast<const uint8_t*>(kDatePrefix.data()), kDatePrefix.size());
  std::vector<size_t> hits = FindAll(image, prefix);
  if (hits.size() != 1) {
    error = hits.empty() ? "the stub holds no creation-date line"
                         : "the stub holds " + std::to_string(hits.size()) + " creation-date lines, not one";
    return false;
  }
  offset = hits[0];
  ByteReader r(image, offset + kDatePrefix.size());
  ByteSpan field = r.Span(kDateFieldSize);
  bool printable = r.ok();
  for (uint8_t c : field) printable = printable && c >= 0x20 && c < 0x7F;
  // The two reads run left to right, each taking one byte; ok() comes last because the image may
  // end inside the line break.
  if (!printable || r.U8() != '\r' || r.U8() != '\n' || !r.ok()) {
    error = "the creation-date line of the stub is not 40 characters followed by a line break";
    return false;
  }
  return true;
}

bool StampDateLine(Bytes& image, const StampDate& date, std::string& error) {
  size_t offset;
  if (!FindDateLine(image, offset, error)) return false;
  std::string field = FormatDateField(date);
  std::copy(field.begin(), field.end(), image.begin() + offset + kDatePrefix.size());
  return true;
}

std::string ReadDateLine(ByteSpan image) {
  size_t offset;
  std::string error;
  if (!FindDateLine(image, offset, error)) return {};
  // FindDateLine has proved all 42 bytes present; leaving out the line break gives 40.
  std::string line(image.begin() + offset, image.begin() + offset + kDateLineSize - 2);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace stubsmith
