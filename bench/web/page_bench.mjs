// The page's speed in headless Chromium against the native tools in the same
// run: diff and make of a 16 MiB pair and apply of the patch (the page's own
// runs, load excluded), and how many times faster than real time the music
// core renders each module of the set through the worklet. Prints the
// ratios; the goals: within 3 of native, and at least 100 times real time.
//
// usage: node bench/web/page_bench.mjs   (after scripts/test web, which
// builds the page, the native tools and the test's inputs)
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const { default: puppeteer } = await import(path.join(root, 'tests/web/node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js'));
const bin = path.join(root, 'build/bin');
const work = path.join(root, 'build/web-bench');
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });

// A 16 MiB original and a modified file with a changed byte every 4 KiB.
const original = Buffer.alloc(16 << 20);
let seed = 1;
for (let i = 0; i < original.length; ++i) original[i] = (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24;
const modified = Buffer.from(original);
for (let i = 0; i < modified.length; i += 4096) modified[i] ^= 0x5a;
fs.writeFileSync(path.join(work, 'a.bin'), original);
fs.writeFileSync(path.join(work, 'b.bin'), modified);

function Timed(args) {
  fs.rmSync(path.join(work, args[args.indexOf('-o') + 1]), { force: true }); // no output is written over
  const start = process.hrtime.bigint();
  const r = spawnSync(path.join(bin, 'stubsmith'), args, { cwd: work });
  if (r.status !== 0) throw new Error(args.join(' ') + ': ' + r.stderr);
  return Number(process.hrtime.bigint() - start) / 1e6;
}
const Best = (n, f) => Math.min(...Array.from({ length: n }, f));
const native = {
  diff: Best(3, () => Timed(['diff', 'a.bin', 'b.bin', '-o', 'p.ips'])),
  make: Best(3, () => Timed(['make', '--ips', 'p.ips', '-o', 'Fix.exe', '--date', '01/01/2027 1:2:3', '--stub', path.join(bin, 'patcher.exe')])),
  apply: Best(3, () => Timed(['apply', 'Fix.exe', 'a.bin', '-o', 'out.bin'])),
};

const server = spawn('python3', [path.join(root, 'scripts/web-serve.py'), path.join(root, 'build/web'), '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
const address = await new Promise((resolve) => server.stdout.once('data', (l) => resolve(String(l).trim())));
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
try {
  const page = await browser.newPage();
  await page.goto(address, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready]');
  // The inputs reach the page as files the user picked, and go through the
  // page's worker as the page runs it: handed over, a fresh instance, the
  // command, the outputs handed back.
  const input = await page.$('#file-original');
  await input.uploadFile(path.join(work, 'a.bin'));
  await (await page.$('#file-modified')).uploadFile(path.join(work, 'b.bin'));
  await page.waitForFunction(() => document.querySelector('[data-slot="modified"] .name').textContent.includes('bytes'));
  const result = await page.evaluate(async () => {
    const worker = new Worker('stubsmith-worker.js', { type: 'module' });
    const Run = (args, files, outputs) =>
      new Promise((resolve) => {
        worker.onmessage = (e) => 'progress' in e.data || resolve(e.data);
        worker.postMessage({ id: 1, args, files: files.map((f) => ({ path: f.path, blob: f.bytes instanceof Blob ? f.bytes : new Blob([f.bytes]) })), outputs });
      });
    // The apply mode's session: the program's steps up to their end.
    const Start = (copy, target) =>
      new Promise((resolve) => {
        worker.onmessage = (e) => 'progress' in e.data || resolve(e.data);
        const files = [{ path: '/u/c/Fix.exe', blob: new Blob([copy]) }, { path: '/u/t/a.bin', blob: target }];
        worker.postMessage({ id: 1, start: { copy: '/u/c/Fix.exe', target: '/u/t/a.bin', out: '/u/out/a.bin' }, files });
      });
    const pick = (id) => document.getElementById(id).files[0];
    const a = await pick('file-original');
    const b = await pick('file-modified');
    const stub = await (await fetch('patcher.exe')).blob();
    await Run(['--version'], [], []); // the module compiled once, as after the page's first run
    const Time = async (f) => {
      let best = Infinity;
      let last;
      for (let i = 0; i < 3; ++i) {
        const start = performance.now();
        last = await f();
        best = Math.min(best, performance.now() - start);
      }
      return [best, last];
    };
    const [diff, d] = await Time(() => Run(['diff', '/u/a/a.bin', '/u/b/b.bin', '-o', '/u/out/p.ips'], [{ path: '/u/a/a.bin', bytes: a }, { path: '/u/b/b.bin', bytes: b }], ['/u/out/p.ips']));
    const patch = d.outputs['/u/out/p.ips'];
    const [make, m] = await Time(() => Run(['make', '--ips', '/u/p/p.ips', '-o', '/u/out/Fix.exe', '--date', '01/01/2027 1:2:3', '--stub', '/u/s/patcher.exe'],
      [{ path: '/u/p/p.ips', bytes: patch }, { path: '/u/s/patcher.exe', bytes: stub }], ['/u/out/Fix.exe']));
    const copy = m.outputs['/u/out/Fix.exe'];
    const [apply, r] = await Time(() => Start(copy, a));
    return { diff, make, apply, codes: [d.code, m.code, r.done ? 0 : 1], inside: [d.ms, m.ms] };
  });
  console.log('native ms: diff %s, make %s, apply %s', native.diff.toFixed(1), native.make.toFixed(1), native.apply.toFixed(1));
  console.log('page ms:   diff %s, make %s, apply %s (exit codes %s)', result.diff.toFixed(1), result.make.toFixed(1), result.apply.toFixed(1), result.codes.join(' '));
  console.log('page, last diff and make: instance and files, command (ms): %s', result.inside.map((t) => t.setup.toFixed(1) + ' + ' + t.run.toFixed(1)).join(', '));
  console.log('page/native: diff+make %s, apply %s (goal: within 3)',
    ((result.diff + result.make) / (native.diff + native.make)).toFixed(2), (result.apply / native.apply).toFixed(2));

  // The music: 60 s of each module through the worklet into an offline context.
  const modules = [path.join(root, 'build/web-test/inputs/busy32.xm')];
  const set = path.join(root, 'build/modules');
  if (fs.existsSync(set)) for (const f of fs.readdirSync(set)) if (f.endsWith('.xm')) modules.push(path.join(set, f));
  let slowest = Infinity;
  let slowestName = '';
  for (const file of modules) {
    if (!fs.existsSync(file)) continue;
    const speed = await page.evaluate(async (bytes) => {
      const song = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0));
      const wasm = await (await fetch('music.wasm')).arrayBuffer();
      const seconds = 60;
      const context = new OfflineAudioContext(2, 48000 * seconds, 48000);
      await context.audioWorklet.addModule('music-worklet.js');
      const node = new AudioWorkletNode(context, 'music', { numberOfInputs: 0, outputChannelCount: [2], processorOptions: { wasm, song: song.buffer } });
      node.connect(context.destination);
      const start = performance.now();
      await context.startRendering();
      return (seconds * 1000) / (performance.now() - start);
    }, fs.readFileSync(file).toString('base64'));
    console.log('music: %s %sx real time', path.basename(file), speed.toFixed(0));
    if (speed < slowest) (slowest = speed), (slowestName = path.basename(file));
  }
  console.log('music: slowest %s at %sx real time (goal: at least 100)', slowestName, slowest.toFixed(0));
} finally {
  await browser.close();
  server.kill();
}
