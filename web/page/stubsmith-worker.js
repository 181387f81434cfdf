// Runs one stubsmith command line per message, off the page's thread, each
// in a fresh instance (its own memory and in-memory file system) of the one
// compiled module, so that no run sees what an earlier one left behind.
import StubsmithModule from './stubsmith_cli.mjs';
import { BlobReader, PieceFile } from './piece-file.js';

let compiled = null;

async function Compiled() {
  if (!compiled) {
    const response = await fetch('stubsmith_cli.wasm');
    if (!response.ok) throw new Error('stubsmith_cli.wasm: ' + response.status);
    compiled = await WebAssembly.compile(await response.arrayBuffer());
  }
  return compiled;
}

function MakeFolders(fs, path) {
  const parts = path.split('/').slice(1, -1);
  let at = '';
  for (const part of parts) {
    at += '/' + part;
    try {
      fs.mkdir(at);
    } catch (e) {
      // already there
    }
  }
}

// Every regular file of the instance is a PieceFile: its bytes are slices
// of the user's files and what was written since, never a copy of a whole
// file. The in-memory file system's operations on files are shared by every
// file of the instance, so they are replaced once, here; the sizes it keeps
// (and reports to stat and lseek) follow the pieces.
const reader = new BlobReader((blob, start, end) => new Uint8Array(new FileReaderSync().readAsArrayBuffer(blob.slice(start, end))));

function UsePieces(instance, twin) {
  const fs = instance.FS;
  fs.writeFile('/probe', new Uint8Array(0));
  const node = fs.lookupPath('/probe').node;
  fs.unlink('/probe');
  const Pieces = (node) => node.pieces || (node.pieces = new PieceFile(reader, null, twin));
  const Sized = (node) => ((node.usedBytes = node.pieces.size), (node.timestamp = Date.now()));
  const ops = node.stream_ops;
  ops.read = (stream, buffer, offset, length, position) => Pieces(stream.node).Read(position, buffer, offset, length);
  ops.write = (stream, buffer, offset, length, position) => {
    const n = Pieces(stream.node).Write(position, buffer.subarray(offset, offset + length));
    Sized(stream.node);
    return n;
  };
  ops.allocate = (stream, offset, length) => (Pieces(stream.node).Grow(offset + length), Sized(stream.node));
  const setattr = node.node_ops.setattr;
  node.node_ops.setattr = (node, attr) => {
    const { size, ...rest } = attr;
    setattr(node, rest);
    if (size !== undefined) (Pieces(node).Truncate(size), Sized(node));
  };
  // stubsmith's copy of a file for the passes to patch (tools::ShareBytes).
  instance.shareFile = (from, fd) => {
    const to = fs.getStream(fd).node;
    to.pieces = Pieces(fs.lookupPath(from).node).Clone();
    Sized(to);
    return 1;
  };
}

// A user's file as a file of the instance: the file to patch read where it
// is, a slice at a time; the others, which stubsmith reads through once or
// more (a copy's patch, a picture), read first when they are small, since a
// read of a Blob costs about what it takes from memory four times over.
const kReadFirst = 64 << 20;

async function PutFile(fs, path, blob, slices) {
  fs.writeFile(path, new Uint8Array(0));
  const node = fs.lookupPath(path).node;
  node.pieces =
    slices || blob.size > kReadFirst ? new PieceFile(reader, blob) : PieceFile.Holding(reader, new Uint8Array(await blob.arrayBuffer()));
  node.usedBytes = blob.size;
}

// A fresh instance with the files put in; progress goes to the request
// that report() names.
async function Instance(files, twin, report, stdout, stderr) {
  const module = await Compiled();
  const instance = await StubsmithModule({
    noInitialRun: true,
    print: (line) => stdout.push(line),
    printErr: (line) => stderr.push(line),
    // The window's status line during long work, passed on as it comes.
    onProgress: (text) => report(text),
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(module, imports).then((made) => done(made));
      return {};
    },
  });
  const target = files.find((f) => f.path === twin);
  UsePieces(instance, target ? target.blob : null);
  for (const file of files) {
    MakeFolders(instance.FS, file.path);
    await PutFile(instance.FS, file.path, file.blob, file.path === twin);
  }
  MakeFolders(instance.FS, '/u/out/x');
  instance.FS.chdir('/u/out');
  return instance;
}

function Output(instance, path) {
  try {
    const node = instance.FS.lookupPath(path).node;
    return new Blob(node.pieces ? node.pieces.Parts() : [], { type: 'application/octet-stream' });
  } catch (e) {
    return null; // not written
  }
}

let shown = '';
const Reporter = (id) => (text) => {
  if (text !== shown) self.postMessage({ id, progress: (shown = text) });
};

// data: { id, args, files: [{ path, blob }], outputs: [path], twin: path }:
// a file written during the run shares the bytes of the input twin (the
// target) where it repeats them at the same offset.
async function Run(data) {
  const start = performance.now();
  const stdout = [];
  const stderr = [];
  const instance = await Instance(data.files, data.twin, Reporter(data.id), stdout, stderr);
  for (const path of data.outputs) MakeFolders(instance.FS, path);
  const ran = performance.now();
  let code;
  try {
    code = instance.callMain(data.args);
  } catch (e) {
    stderr.push(String(e));
    code = 70;
  }
  const done = performance.now();
  // Each output goes as a Blob of its pieces.
  const outputs = {};
  for (const path of data.outputs) {
    const blob = Output(instance, path);
    if (blob) outputs[path] = blob;
  }
  // Where the time went, for the benchmark: the instance and the files, the command.
  const ms = { setup: ran - start, run: done - ran };
  return { id: data.id, code, stdout, stderr, outputs, ms };
}

// The apply mode's session (web/wasm/apply_api.cpp), in an instance of its
// own that lives until the next one starts: the program's steps on a copy
// of the target at out, which is offered once patched.
// data: { id, start: { copy, target, out }, files } or { id, answer: yes }.
let session = null;

async function Apply(data) {
  let said;
  if (data.start) {
    session = null;
    const { copy, target, out } = data.start;
    const report = { id: data.id };
    const instance = await Instance(data.files, target, (text) => Reporter(report.id)(text), [], []);
    MakeFolders(instance.FS, out);
    const made = instance.FS.open(out, 'w+');
    instance.shareFile(target, made.fd);
    instance.FS.close(made);
    session = { instance, report, out };
    said = instance.ccall('ApplyStart', 'string', ['string', 'string'], [copy, out]);
  } else {
    if (!session) throw new Error('no patch is going on');
    session.report.id = data.id;
    said = session.instance.ccall('ApplyAnswer', 'string', ['number'], [data.answer ? 1 : 0]);
  }
  const result = JSON.parse(said);
  if (result.done) result.output = Output(session.instance, session.out);
  if (!result.asks) session = null;
  return { id: data.id, ...result };
}

self.onmessage = async (event) => {
  try {
    const data = event.data;
    self.postMessage(await ('args' in data ? Run(data) : Apply(data)));
  } catch (e) {
    self.postMessage({ id: event.data.id, code: 70, stdout: [], stderr: [e.message || String(e)], outputs: {}, shown: [['e', e.message || String(e)]] });
  }
};
