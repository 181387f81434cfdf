// The file and resource sources of MusicStart. The file source reads through
// the operating system's file handle; the resource source finds an RT_RCDATA
// resource and then reads it as memory.
#pragma once

#include <cstdint>

#include "music/core/source.h"

namespace music {

// A failed open is not checked: every read then delivers nothing.
class FileSource : public SourceReader {
 public:
  explicit FileSource(const char* name) : name_(name) {}
  ~FileSource() override { Close(); }
  void Open() override;
  void Read(void* destination, int32_t count) override;
  void Seek(int32_t offset, SeekOrigin origin) override;
  void Close() override;

 private:
  const char* name_;
  intptr_t handle_ = -1;  // the platform's file handle or descriptor; -1 when closed
};

// Open finds the resource `name` of type RT_RCDATA in the module `module`
// (0 = the program itself); a missing resource gives length 0.
class ResourceSource : public MemorySource {
 public:
  ResourceSource(const char* name, uintptr_t module) : MemorySource(nullptr, 0), name_(name), module_(module) {}
  void Open() override;

 private:
  const char* name_;
  uintptr_t module_;
};

}  // namespace music
