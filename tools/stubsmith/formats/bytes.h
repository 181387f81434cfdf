// Byte helpers of stubsmith: the shared bounded reader, search and writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_reader.h"
#include "common/byte_search.h"
#include "common/byte_writer.h"

namespace stubsmith {

using Bytes = std::vector<uint8_t>;
using bytes::ByteReader;
using bytes::ByteSpan;
using bytes::FindAll;

using bytes::PutU16be;
using bytes::PutU16le;
using bytes::PutU24be;
using bytes::PutU32le;
inline void PutText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// "0x1A2B3C" for messages.
std::string HexOffset(uint64_t value);

}  // namespace stubsmith
