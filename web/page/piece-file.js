// A file of the page's stubsmith as a list of pieces: slices of the user's
// own files (Blobs, read a window at a time when needed) and the bytes
// written since. A patched file thus holds only what the patch wrote, and
// becomes a download as a Blob of the same slices, so that no large file is
// ever held in memory, let alone twice.
//
// A piece is { at, len } and one of: blob + from (blob's bytes from from on),
// buf (written bytes, buf[0..len); room beyond len is this piece's alone),
// or neither (zeros, from a file grown without a write).

// A read of a Blob costs about 3 ms more than its bytes take, so reads that
// go on in order fetch windows that double from kFirst to kMost; any other
// read fetches kFirst.
const kFirst = 256 << 10;
const kMost = 16 << 20;
const kWindows = 4; // windows kept, the latest first
const kRoom = 4 << 20; // written bytes gather into pieces of up to this size
// A written run that repeats the twin's bytes at the same offset becomes a
// slice of it from this length on (a BPS result is mostly its source).
const kShared = 4096;

// Reads of Blobs through a few windows; read(blob, start, end) gives the
// bytes (FileReaderSync in a worker, a stand-in in tests).
export class BlobReader {
  constructor(read) {
    this.readSync = read;
    this.windows = [];
    this.last = null;
  }
  Window(blob, from) {
    const i = this.windows.findIndex((w) => w.blob === blob && w.start <= from && from < w.start + w.bytes.length);
    if (i >= 0) {
      const w = this.windows[i];
      if (i > 0) (this.windows.splice(i, 1), this.windows.unshift(w));
      return w;
    }
    const last = this.last;
    const onward = last && last.blob === blob && last.start + last.bytes.length === from;
    const size = onward ? Math.min(kMost, 2 * last.bytes.length) : kFirst;
    const w = { blob, start: from, bytes: this.readSync(blob, from, Math.min(blob.size, from + size)) };
    this.windows.unshift(w);
    if (this.windows.length > kWindows) this.windows.pop();
    return (this.last = w);
  }
  // blob's bytes [from, from + length) into out at offset.
  Read(blob, from, out, offset, length) {
    while (length > 0) {
      const w = this.Window(blob, from);
      const n = Math.min(length, w.start + w.bytes.length - from);
      if (n <= 0) throw new Error('a slice reads past its file');
      out.set(w.bytes.subarray(from - w.start, from - w.start + n), offset);
      from += n;
      offset += n;
      length -= n;
    }
  }
}

export class PieceFile {
  // twin: the Blob whose bytes a written run may share instead of holding them.
  constructor(reader, blob = null, twin = null) {
    this.reader = reader;
    this.twin = twin;
    this.size = blob ? blob.size : 0;
    this.pieces = blob && blob.size ? [{ at: 0, len: blob.size, blob, from: 0 }] : [];
  }
  // A file of bytes already read.
  static Holding(reader, bytes, twin = null) {
    const f = new PieceFile(reader, null, twin);
    f.size = bytes.length;
    if (bytes.length) f.pieces = [{ at: 0, len: bytes.length, buf: bytes }];
    return f;
  }
  // The same bytes, sharing the slices, as a file of its own.
  Clone() {
    const c = new PieceFile(this.reader, null, this.twin);
    c.size = this.size;
    c.pieces = this.pieces.map((p) => (p.buf ? { at: p.at, len: p.len, buf: p.buf.slice(0, p.len) } : { ...p }));
    return c;
  }
  // The index of the first piece that ends after pos.
  After(pos) {
    let lo = 0;
    let hi = this.pieces.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      const p = this.pieces[mid];
      if (p.at + p.len <= pos) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  Read(pos, out, offset, length) {
    if (pos >= this.size) return 0;
    length = Math.min(length, this.size - pos);
    let done = 0;
    for (let i = this.After(pos); done < length; ++i) {
      const p = this.pieces[i];
      const skip = pos + done - p.at;
      const n = Math.min(p.len - skip, length - done);
      if (p.buf) out.set(p.buf.subarray(skip, skip + n), offset + done);
      else if (p.blob) this.reader.Read(p.blob, p.from + skip, out, offset + done, n);
      else out.fill(0, offset + done, offset + done + n);
      done += n;
    }
    return length;
  }
  // The part of p from its byte skip on, length n, as a piece at p.at + skip.
  static Part(p, skip, n) {
    const at = p.at + skip;
    if (p.buf) return { at, len: n, buf: p.buf.subarray(skip, skip + n) };
    if (p.blob) return { at, len: n, blob: p.blob, from: p.from + skip };
    return { at, len: n };
  }
  // Puts pieces in the place of [pos, end): what they cover exactly.
  Replace(pos, end, pieces) {
    const i = this.After(pos);
    let j = i;
    const keep = [];
    if (i < this.pieces.length && this.pieces[i].at < pos) {
      const p = this.pieces[i];
      // (A part's buffer is a view of its own bytes alone, with no room.)
      keep.push(PieceFile.Part(p, 0, pos - p.at));
    }
    keep.push(...pieces);
    while (j < this.pieces.length && this.pieces[j].at < end) ++j;
    if (j > i) {
      const last = this.pieces[j - 1];
      if (last.at + last.len > end) keep.push(PieceFile.Part(last, end - last.at, last.at + last.len - end));
    }
    this.pieces.splice(i, j - i, ...keep);
  }
  // Grows the file to size with zeros.
  Grow(size) {
    if (size <= this.size) return;
    this.pieces.push({ at: this.size, len: size - this.size });
    this.size = size;
  }
  Truncate(size) {
    if (size >= this.size) return this.Grow(size);
    this.Replace(size, this.size, []);
    this.size = size;
  }
  // The runs of data that repeat the twin at pos, kShared bytes or more, as
  // [start, end) within data.
  Shared(pos, data) {
    const twin = this.twin;
    if (!twin || data.length < kShared || pos + data.length > twin.size) return [];
    const theirs = new Uint8Array(data.length);
    this.reader.Read(twin, pos, theirs, 0, data.length);
    const runs = [];
    let start = -1;
    for (let i = 0; i <= data.length; ++i) {
      const same = i < data.length && data[i] === theirs[i];
      if (same && start < 0) start = i;
      else if (!same && start >= 0) {
        if (i - start >= kShared) runs.push([start, i]);
        start = -1;
      }
    }
    return runs;
  }
  // data (a view that may change after the call: its bytes are copied) at pos.
  Write(pos, data) {
    const length = data.length;
    if (!length) return 0;
    if (pos > this.size) this.Grow(pos);
    const end = pos + length;
    // Within one written piece: in place.
    const i = this.After(pos);
    const p = this.pieces[i];
    if (p && p.buf && p.at <= pos && end <= p.at + p.len) {
      p.buf.set(data, pos - p.at);
      return length;
    }
    const pieces = [];
    let at = 0;
    const Written = (to) => {
      if (to > at) pieces.push({ at: pos + at, len: to - at, buf: data.slice(at, to) });
    };
    for (const [start, stop] of this.Shared(pos, data)) {
      Written(start);
      pieces.push({ at: pos + start, len: stop - start, blob: this.twin, from: pos + start });
      at = stop;
    }
    // Bytes that go on from the written piece before them join it while it
    // has room (a file written in order stays a few pieces).
    const before = i > 0 ? this.pieces[i - 1] : null;
    if (at === 0 && length < kRoom && before && before.buf && before.at + before.len === pos && this.size === pos) {
      if (before.buf.length < before.len + length) {
        const room = new Uint8Array(Math.min(kRoom, Math.max(before.len + length, 2 * before.buf.length)));
        room.set(before.buf.subarray(0, before.len));
        before.buf = room;
      }
      if (before.buf.length >= before.len + length) {
        before.buf.set(data, before.len);
        before.len += length;
        this.size = end;
        return length;
      }
    }
    Written(length);
    this.Replace(pos, Math.min(end, this.size), pieces);
    this.size = Math.max(this.size, end);
    return length;
  }
  // What new Blob(...) takes for the file's bytes, in order.
  Parts() {
    return this.pieces.map((p) =>
      p.buf ? p.buf.subarray(0, p.len) : p.blob ? p.blob.slice(p.from, p.from + p.len) : new Uint8Array(p.len),
    );
  }
}
