// The module formats the player loads, each one row of a table: its mark, its
// loader, its names and its file extension. The bytes choose the row; a new
// format is a loader file and a row here.
#pragma once

#include <cstddef>
#include <iterator>

#include "common/byte_reader.h"
#include "music/core/heap.h"
#include "music/core/loader.h"
#include "music/core/model.h"

namespace music {

struct ModuleFormat {
  const char* name;       // "XM"
  const char* extension;  // ".xm"
  bool (*Recognise)(bytes::ByteSpan bytes);
  LoadError (*Read)(Module& module, bytes::ByteSpan bytes, ModuleHeap& heap, CutReport* cut);
  ModuleNames (*Names)(bytes::ByteSpan bytes);
};

inline constexpr ModuleFormat kModuleFormats[] = {
    {"XM", ".xm", HasXmMark, ReadModule, ReadModuleNames},
};

// A companion module file is named after the program with the first row's
// extension, whatever format it holds: its bytes choose the loader.
inline constexpr const char* kCompanionExtension = kModuleFormats[0].extension;

// The format whose mark the bytes carry; bytes without another row's mark are
// read as the first row's, XM, as the player has always read them (it never
// checks the ID text).
// The first row needs no look: it takes whatever the others do not.
constexpr const ModuleFormat& FormatOf(bytes::ByteSpan bytes) {
  for (size_t i = 1; i < std::size(kModuleFormats); ++i)
    if (kModuleFormats[i].Recognise(bytes)) return kModuleFormats[i];
  return kModuleFormats[0];
}

}  // namespace music
