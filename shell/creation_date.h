// The creation-date line of the information panel.
#pragma once

// " Date of creation: MM/DD/YYYY HH:M:SS", blank-padded to 40 characters, then
// "\r\n": 42 characters in all. The plain program carries its build's date;
// each shipped copy the date its generator stamped in.
extern const char* const CreationDateLine;
