// The information text that `make --info` puts beside a shipped copy. The
// window shows it as single-byte text in the Windows-1252 code page, up to
// its first zero byte, so a UTF-8 text is converted and what would not show
// well is named.
#pragma once

#include <string>
#include <vector>

#include "tools/stubsmith/bytes.h"

namespace stubsmith {

// Above this the window takes seconds to appear (it fills the panel whole).
inline constexpr size_t kInfoTextLimit = 64 * 1024;

// The bytes to ship: a UTF-8 text (with or without a byte-order mark)
// converted to Windows-1252 without the mark, anything else as it is. What
// is worth knowing goes into warnings: characters without a code in
// Windows-1252 (shipped as "?"), control bytes, a size above the limit.
Bytes PrepareInfoText(ByteSpan text, std::vector<std::string>& warnings);

}  // namespace stubsmith
