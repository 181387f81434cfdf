#include "shell/creation_date.h"

// Stamped after linking: res/finish_exe.py writes the build's date and time
// over the 21 bytes after " Date of creation: ", and the generator of shipped
// copies restamps the same bytes in place when it makes a copy. Both find the
// line by searching the image for " Date of creation: ", so it must stay one
// contiguous 42-byte string that occurs exactly once in the exe: never build
// it from pieces, never copy the literal elsewhere.
extern const char CreationDateLine[43] = " Date of creation: 01/01/2000 0:0:0     \r\n";
static_assert(sizeof CreationDateLine == 43, "40 characters, CR, LF and the terminator");
