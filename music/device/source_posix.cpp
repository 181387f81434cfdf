// The file source over a posix descriptor, for the native tools and tests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "music/device/source_platform.h"

namespace music {

bytes::ByteSpan ReadFileInto(const char* name, ModuleHeap& heap) {
  const int fd = open(name, O_RDONLY);
  if (fd < 0) return {};
  struct stat info;
  uint8_t* data = nullptr;
  size_t done = 0;
  // An fstat failure, an empty file or one past UINT32_MAX bytes leaves data null and so gives the
  // empty span.
  if (fstat(fd, &info) == 0 && info.st_size > 0 && static_cast<uint64_t>(info.st_size) <= UINT32_MAX) {
    const auto size = static_cast<size_t>(info.st_size);
    data = static_cast<uint8_t*>(heap.Alloc(size));
    // read may return fewer bytes than asked for, so the loop asks for the rest; the span covers
    // only the bytes that arrived.
    while (data != nullptr && done < size) {
      const ssize_t got = read(fd, data + done, size - done);
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
  }
  close(fd);
  return data == nullptr ? bytes::ByteSpan() : bytes::ByteSpan(data, done);
}

}  // namespace music
