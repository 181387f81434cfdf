// The creation-date line of a shipped copy: " Date of creation: " + a 21-byte
// field + "\r\n", 42 bytes that occur once in the stub and are restamped in place.
#pragma once

#include <string>
#include <string_view>

#include "common/shipped_copy.h"
#include "tools/stubsmith/formats/bytes.h"

namespace stubsmith {

inline constexpr std::string_view kDatePrefix = shipped::kDateLinePrefix;
using shipped::kDateFieldSize;
using shipped::kDateLineSize;

using StampDate = shipped::DateTime;

// "MM/DD/YYYY H:M:S": two-digit month and day, four-digit year, then one or
// two digits each for hours, minutes and seconds; the date must exist (the
// message names the field that is out of range).
bool ParseStampDate(std::string_view text, StampDate& out, std::string& error);

// shipped::DateField as a string.
std::string FormatDateField(const StampDate& date);

// The local time of the machine.
StampDate CurrentStampDate();

// Offset of the line's prefix; false with a message when it occurs 0 or 2+
// times or is not followed by a well-formed field and "\r\n".
bool FindDateLine(ByteSpan image, size_t& offset, std::string& error);

// Rewrites the field of the one date line in image.
bool StampDateLine(Bytes& image, const StampDate& date, std::string& error);

// The 40 characters of the line without trailing blanks, for reports; empty
// when the image has no single well-formed line.
std::string ReadDateLine(ByteSpan image);

}  // namespace stubsmith
