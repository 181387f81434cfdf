// The information text that `make --info` puts beside a shipped copy. The
// window shows it as single-byte text in the Windows-1252 code page, up to
// its first zero byte, so a UTF-8 text is converted and what would not show
// well is named.
#pragma once

#include <string>
#include <vector>

#include "tools/stubsmith/formats/bytes.h"

namespace stubsmith {

// Above this the window takes seconds to appear (it fills the panel whole).
inline constexpr size_t kInfoTextLimit = 64 * 1024;

// The bytes to ship: a UTF-8 text (with or without a byte-order mark) or a
// UTF-16 one (with its mark, either byte order) converted to Windows-1252
// without the mark, anything else as it is; line ends made CR LF. What is
// worth knowing goes into warnings: characters without a code in
// Windows-1252 (shipped as "?"), control bytes, a size above the limit; what
// was converted into notes.
Bytes PrepareInfoText(ByteSpan text, std::vector<std::string>& warnings, std::vector<std::string>* notes = nullptr);

// True, with the reason, for a file that is no text at all (zero bytes, or
// control bytes by the dozen): a picture or a program given by mistake.
bool LooksBinary(ByteSpan text, std::string& why);

}  // namespace stubsmith
