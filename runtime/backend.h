// The operating-system side of the runtime layer, one implementation per
// platform (backend_win32.cpp, backend_posix.cpp). Every call returns 0 or the
// program's code for the failure: Windows error codes as they are, errno
// mapped onto the same numbers. Short transfers are not failures here; the
// caller turns them into EndOfFile or DiskFull.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rtl::os {

using Handle = intptr_t;

// Existing file, shared with other readers and writers.
int OpenExisting(const std::string& path, bool writable, Handle& handle);
int SizeOf(Handle handle, uint64_t& size);
// Moves up to count bytes at position; done tells how many moved (fewer only
// at the end of the file, or when the device refuses more).
int ReadAt(Handle handle, uint64_t position, void* buffer, size_t count, size_t& done);
int WriteAt(Handle handle, uint64_t position, const void* buffer, size_t count, size_t& done);
int CloseFile(Handle handle);

}  // namespace rtl::os
