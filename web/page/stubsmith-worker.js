// Runs one stubsmith command line per message, off the page's thread, each
// in a fresh instance (its own memory and in-memory file system) of the one
// compiled module, so that no run sees what an earlier one left behind.
import StubsmithModule from './stubsmith_cli.mjs';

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

// The in-memory file system grows a file by an eighth at a time, copying all
// of it each time, so that a large file written in pieces costs time in the
// square of its size (a 16 MiB copy took 40 ms instead of 4). Its writes go
// through one table shared by every file: there the room doubles instead,
// by at most 256 MiB at a time.
function GrowFilesFaster(fs) {
  fs.writeFile('/probe', new Uint8Array(0));
  const ops = fs.lookupPath('/probe').node.stream_ops;
  fs.unlink('/probe');
  const write = ops.write;
  ops.write = (stream, buffer, offset, length, position, canOwn) => {
    const node = stream.node;
    const room = node.contents ? node.contents.length : 0;
    if (node.usedBytes > 0 && position + length > room) {
      const grown = new Uint8Array(Math.max(position + length, Math.min(room * 2, room + (256 << 20))));
      grown.set(node.contents.subarray(0, node.usedBytes));
      node.contents = grown;
    }
    return write(stream, buffer, offset, length, position, canOwn);
  };
}

// data: { id, args, files: [{ path, blob }], outputs: [path] }
async function Run(data) {
  const start = performance.now();
  const module = await Compiled();
  const stdout = [];
  const stderr = [];
  let shown = '';
  const instance = await StubsmithModule({
    noInitialRun: true,
    print: (line) => stdout.push(line),
    printErr: (line) => stderr.push(line),
    // The window's status line during long work, passed on as it comes.
    onProgress: (text) => {
      if (text !== shown) self.postMessage({ id: data.id, progress: (shown = text) });
    },
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(module, imports).then((made) => done(made));
      return {};
    },
  });
  GrowFilesFaster(instance.FS);
  for (const file of data.files) {
    MakeFolders(instance.FS, file.path);
    // The instance takes the bytes over rather than copying them.
    let bytes;
    try {
      bytes = new Uint8Array(await file.blob.arrayBuffer());
    } catch (e) {
      // Chromium reads no file of 2 GiB or more into memory.
      const name = file.path.slice(file.path.lastIndexOf('/') + 1);
      throw new Error('cannot read ' + name + ' (' + file.blob.size + ' bytes) into memory: ' + e.message);
    }
    instance.FS.writeFile(file.path, bytes, { canOwn: true });
  }
  // Every output's folder exists, as a user's would.
  for (const path of [...data.outputs, '/u/out/x']) MakeFolders(instance.FS, path);
  instance.FS.chdir('/u/out');
  const ran = performance.now();
  let code;
  try {
    code = instance.callMain(data.args);
  } catch (e) {
    stderr.push(String(e));
    code = 70;
  }
  const done = performance.now();
  const outputs = {};
  const transfer = [];
  // Each output goes as the file system holds it, not as a copy: a view of
  // its bytes, whose room the page receives.
  for (const path of data.outputs) {
    let node;
    try {
      node = instance.FS.lookupPath(path).node;
    } catch (e) {
      continue; // not written
    }
    // (A file first written from the module's memory holds signed bytes.)
    const c = node.contents;
    const bytes = c ? new Uint8Array(c.buffer, c.byteOffset, node.usedBytes) : new Uint8Array(0);
    outputs[path] = bytes;
    if (!transfer.includes(bytes.buffer)) transfer.push(bytes.buffer);
  }
  // Where the time went, for the benchmark: the instance and the files, the command.
  const ms = { setup: ran - start, run: done - ran };
  return { id: data.id, code, stdout, stderr, outputs, transfer, ms };
}

self.onmessage = async (event) => {
  try {
    const result = await Run(event.data);
    const transfer = result.transfer;
    delete result.transfer;
    self.postMessage(result, transfer);
  } catch (e) {
    self.postMessage({ id: event.data.id, code: 70, stdout: [], stderr: [e.message || String(e)], outputs: {} });
  }
};
