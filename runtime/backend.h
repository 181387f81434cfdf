// The operating-system side of the runtime layer, one implementation per
// platform (backend_win32.cpp, backend_posix.cpp). Every call returns 0 or the
// program's code for the failure: Windows error codes as they are, errno
// mapped onto the same numbers. Short transfers are not failures here; the
// caller turns them into EndOfFile or DiskFull.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/fs.h"

namespace rtl::os {

using Handle = intptr_t;

// Existing file, shared with other readers and writers (a read-only open also
// lets others delete or rename it, as a running program must allow).
int OpenExisting(const std::string& path, bool writable, Handle& handle);
int SizeOf(Handle handle, uint64_t& size);
// Moves up to count bytes at position; done tells how many moved (fewer only
// at the end of the file, or when the device refuses more).
int ReadAt(Handle handle, uint64_t position, void* buffer, size_t count, size_t& done);
int WriteAt(Handle handle, uint64_t position, const void* buffer, size_t count, size_t& done);
// Grows a regular file from size to at least newSize with space really
// allocated, so that no later write below newSize can fail for want of it.
// On failure the file is cut back to size. Other kinds of file are left alone.
int Reserve(Handle handle, uint64_t size, uint64_t newSize);
// Everything written is on the device when it returns 0.
int Flush(Handle handle);
// Flush, telling progress (when given) that all of total is done every 50 ms
// while the device is still writing: on Windows the flush runs on a thread
// of its own meanwhile (posix flushes in place). Should progress throw, it
// does so once the flush has ended.
int FlushWaiting(Handle handle, Progress* progress, uint64_t total);
// Sets the device to work on what was written to [from, to) so far, without
// waiting, so that the Flush at the end has less left to wait for; only a
// hint (and nothing at all where the system has no such call).
void StartFlush(Handle handle, uint64_t from, uint64_t to);
int CloseFile(Handle handle);
// The system's own text for a code the backend made of a cause that has no
// Windows code (posix: an errno such as EIO); nullptr for every other code,
// which keeps the program's texts.
const char* SystemErrorText(int code);
// A new file under a name nothing has (a folder or a file there gives
// kNameTaken of fs.h), opened for writing, shared with nobody.
int CreateNew(const std::string& path, Handle& handle);

#ifndef _WIN32
// For the tests' kills and failures: called before every change the posix
// side makes to a file (a write, a new size, a new file, a removal); a
// result other than 0 fails that change with it as its code.
extern int (*BeforeChange)();
#endif

}  // namespace rtl::os
