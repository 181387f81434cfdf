// The page's files of pieces against a plain model, a byte array changed in
// place, over seeded random writes, growths, cuts and copies: every read and
// the Blob a download is made of give the model's bytes.
//
// usage: node --test tests/web/piece_file_test.mjs [PIECE_SEED=N]
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BlobReader, PieceFile } from '../../web/page/piece-file.js';

// A small generator of our own, so that a seed gives the same run anywhere.
function Random(seed) {
  let s = seed >>> 0 || 1;
  return (n) => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s % n;
  };
}

// The model: the file's bytes, as plainly as can be.
class Model {
  constructor(bytes) {
    this.bytes = Uint8Array.from(bytes);
  }
  Resize(size) {
    const b = new Uint8Array(size);
    b.set(this.bytes.subarray(0, Math.min(size, this.bytes.length)));
    this.bytes = b;
  }
  Write(pos, data) {
    if (pos + data.length > this.bytes.length) this.Resize(pos + data.length);
    this.bytes.set(data, pos);
  }
}

// Blobs read through the known bytes behind them (node has no FileReaderSync).
const Reader = (known) => new BlobReader((blob, start, end) => known.get(blob).subarray(start, end));

function Bytes(random, n) {
  const b = new Uint8Array(n);
  for (let i = 0; i < n; ++i) b[i] = random(256);
  return b;
}

// A write of random bytes, or of the twin's own bytes at the same offset
// with a few changed (what a BPS result mostly is), or a short record.
function SomeWrite(random, twin, size) {
  const kind = random(3);
  const pos = random(size + 5000);
  const length = kind === 2 ? 1 + random(16) : 1 + random(kind === 0 ? 70000 : 3 << 20);
  if (kind !== 1 || pos + length > twin.length) return [pos, Bytes(random, length)];
  const data = twin.slice(pos, pos + length);
  for (let k = random(4); k > 0; --k) data[random(length)] ^= 1 + random(255);
  return [pos, data];
}

async function Same(name, file, model, random) {
  assert.equal(file.size, model.bytes.length, name + ': size');
  for (let k = 0; k < 4; ++k) {
    const pos = random(model.bytes.length + 10);
    const length = random(2 << 20);
    const out = new Uint8Array(length + 8).fill(0xee);
    const n = file.Read(pos, out, 8, length);
    const want = model.bytes.subarray(pos, pos + length);
    assert.equal(n, want.length, name + ': read length at ' + pos);
    assert.ok(Buffer.from(out.subarray(8, 8 + n)).equals(Buffer.from(want)), name + ': bytes read at ' + pos);
  }
  const whole = new Uint8Array(await new Blob(file.Parts()).arrayBuffer());
  assert.ok(Buffer.from(whole).equals(Buffer.from(model.bytes)), name + ': the Blob of its pieces');
}

test('pieces: reads and the Blob of the pieces give the model\'s bytes', async () => {
  const seed = Number(process.env.PIECE_SEED || Date.now() % 100000);
  const random = Random(seed);
  for (let round = 0; round < 12; ++round) {
    const name = 'seed ' + seed + ', round ' + round;
    const twinBytes = Bytes(random, random(6 << 20));
    const twin = new Blob([twinBytes]);
    const reader = Reader(new Map([[twin, twinBytes]]));
    const file = new PieceFile(reader, twin, twin);
    const model = new Model(twinBytes);
    let copy = null;
    for (let step = 0; step < 40; ++step) {
      const what = random(10);
      if (what < 7) {
        const [pos, data] = SomeWrite(random, twinBytes, file.size);
        file.Write(pos, data);
        model.Write(pos, data);
        data.fill(0); // the caller's buffer is its own again
      } else if (what === 7) {
        const size = random(file.size + 100000);
        file.Truncate(size);
        model.Resize(size);
      } else if (what === 8) {
        const size = file.size + random(100000);
        file.Grow(size);
        model.Resize(size);
      } else copy = [file.Clone(), new Model(model.bytes), step];
    }
    await Same(name, file, model, random);
    // A copy taken on the way keeps the bytes it had, whatever came after.
    if (copy) await Same(name + ', the copy at step ' + copy[2], copy[0], copy[1], random);
  }
});

test('pieces: a file written in order from its twin holds few pieces and none of its bytes', () => {
  const random = Random(7);
  const twinBytes = Bytes(random, 9 << 20);
  const twin = new Blob([twinBytes]);
  const file = new PieceFile(Reader(new Map([[twin, twinBytes]])), null, twin);
  let held = 0;
  for (let pos = 0; pos < twinBytes.length; pos += 1 << 20) {
    const data = twinBytes.slice(pos, pos + (1 << 20));
    if (pos === 3 << 20) data[5] ^= 1;
    file.Write(pos, data);
  }
  for (const p of file.pieces) held += p.buf ? p.buf.length : 0;
  assert.ok(held < 2 * 4096 + 64, held + ' bytes held');
  assert.ok(file.pieces.every((p) => p.buf || p.blob === twin));
});
