// The file source over a posix descriptor, for the native tools and tests.
// There are no resources on posix: the resource source stays empty.
#include <fcntl.h>
#include <unistd.h>

#include "music/device/source_platform.h"

namespace music {

void FileSource::Open() { handle_ = open(name_, O_RDONLY); }

void FileSource::Read(void* destination, int32_t count) {
  if (handle_ < 0 || count <= 0) return;
  auto* out = static_cast<uint8_t*>(destination);
  size_t want = static_cast<size_t>(count);
  while (want > 0) {  // like ReadFile on a disk file: all that is there, at once
    ssize_t got = read(static_cast<int>(handle_), out, want);
    if (got <= 0) return;
    out += got;
    want -= static_cast<size_t>(got);
  }
}

void FileSource::Seek(int32_t offset, SeekOrigin origin) {
  if (handle_ < 0) return;
  lseek(static_cast<int>(handle_), offset, origin == SeekOrigin::Start ? SEEK_SET : SEEK_CUR);
}

void FileSource::Close() {
  if (handle_ < 0) return;
  close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace music
