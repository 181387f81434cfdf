#include <windows.h>

#include "runtime/image.h"

namespace rtl {

bool ImageResource(uintptr_t module, const char* name, bytes::ByteSpan& data) {
  HMODULE image = reinterpret_cast<HMODULE>(module);
  HRSRC found = FindResourceA(image, name, MAKEINTRESOURCEA(shipped::kRcData));
  HGLOBAL loaded = found ? LoadResource(image, found) : nullptr;
  const void* where = loaded ? LockResource(loaded) : nullptr;
  if (!where) return false;
  data = bytes::ByteSpan(static_cast<const uint8_t*>(where), SizeofResource(image, found));
  return true;
}

}  // namespace rtl
