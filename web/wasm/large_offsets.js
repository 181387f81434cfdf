// emscripten's pread and pwrite pass on only the low 32 bits of the offset,
// as a signed number, so a file of the page past 2 GiB would be read and
// written at the wrong place (or refused): these take all of it.
mergeInto(LibraryManager.library, {
  fd_pread: function (fd, iov, iovcnt, offset_low, offset_high, pnum) {
    try {
      var stream = SYSCALLS.getStreamFromFD(fd);
      HEAP32[pnum >>> 2] = SYSCALLS.doReadv(stream, iov, iovcnt, offset_high * 4294967296 + (offset_low >>> 0));
      return 0;
    } catch (e) {
      if (typeof FS == 'undefined' || !(e instanceof FS.ErrnoError)) throw e;
      return e.errno;
    }
  },
  fd_pwrite: function (fd, iov, iovcnt, offset_low, offset_high, pnum) {
    try {
      var stream = SYSCALLS.getStreamFromFD(fd);
      HEAP32[pnum >>> 2] = SYSCALLS.doWritev(stream, iov, iovcnt, offset_high * 4294967296 + (offset_low >>> 0));
      return 0;
    } catch (e) {
      if (typeof FS == 'undefined' || !(e instanceof FS.ErrnoError)) throw e;
      return e.errno;
    }
  },
});
