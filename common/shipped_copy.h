// What every shipped copy carries and how the program and stubsmith name it:
// the resources the generator fills (the picture, the check record, the text
// and module of a copy made to travel alone), the creation-date line, and the
// patch name the program derives from its own file name. One place, so the
// program that reads a copy and the tool that makes it cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace shipped {

inline constexpr uint32_t kRcData = 10;  // RT_RCDATA, the type of every resource below but the picture

// The background picture (RT_BITMAP), 24 bits per pixel; res/patcher.rc names
// it too, as a resource script must.
inline constexpr char kPictureResourceName[] = "FORM1_IMAGESHOW1_BRUSH_BMP";
inline constexpr int kPictureWidth = 320;
inline constexpr int kPictureHeight = 224;

// The check record of a verified copy (patch/file_check.h has its layout).
// No name here may contain "PATCH": as a string in the program's data, after
// zero padding, it would form the payload marker.
inline constexpr char kCheckResourceName[] = "FILECHECK";
// The information text and the module of a copy made to travel alone, written
// by stubsmith make --embed, read by the program when no companion is found.
inline constexpr char kEmbeddedTextName[] = "INFOTEXT";
inline constexpr char kEmbeddedMusicName[] = "MUSICXM";

// The patch name: the program's file name with everything from its last "."
// on cut off ("a.b.exe" gives "a.b", ".exe" gives "", "FIX" gives "FIX").
inline std::string PatchNameOf(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

// The creation-date line: the prefix, a 21-character field, "\r\n"; 42 bytes
// that occur once in the program and that the generator restamps in place.
inline constexpr std::string_view kDateLinePrefix = " Date of creation: ";
inline constexpr size_t kDateFieldSize = 21;
inline constexpr size_t kDateLineSize = 42;
static_assert(kDateLinePrefix.size() + kDateFieldSize + 2 == kDateLineSize);

// The field: "MM/DD/YYYY HH:M:SS" with the minutes below 10 without a leading
// zero ("02/24/2018 21:9:24"), padded with blanks.
struct DateTime {
  int month = 1, day = 1, year = 2000, hour = 0, minute = 0, second = 0;
};
constexpr std::array<char, kDateFieldSize> DateField(const DateTime& d) {
  std::array<char, kDateFieldSize> f{};
  size_t n = 0;
  auto digits = [&](int value, int width) {
    char text[8] = {};
    int count = 0;
    do text[count++] = static_cast<char>('0' + value % 10), value /= 10;
    while (value > 0 && count < 8);
    while (count < width) text[count++] = '0';
    while (count > 0 && n < f.size()) f[n++] = text[--count];
  };
  auto put = [&](char c) {
    if (n < f.size()) f[n++] = c;
  };
  digits(d.month, 2), put('/'), digits(d.day, 2), put('/'), digits(d.year, 4), put(' ');
  digits(d.hour, 2), put(':'), digits(d.minute, 1), put(':'), digits(d.second, 2);
  while (n < f.size()) f[n++] = ' ';
  return f;
}

}  // namespace shipped
