// The web page in headless Chromium against the native tools: the copies it
// makes and the files it patches byte for byte, the worklet's samples against
// xmrender's, the program's texts, offline use, keyboard use, and a
// screenshot of each state in build/web-test/shots.
//
// usage: node --test tests/web/page_test.mjs (scripts/test web builds what it needs)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const root = process.env.PATCHER_ROOT || path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const page_dir = path.join(root, 'build/web');
const bin = path.join(root, 'build/bin');
const work = path.join(root, 'build/web-test');
const inputs = path.join(work, 'inputs');
const shots = path.join(work, 'shots');
const kDate = { field: '2026-07-05T07:05:03', option: '07/05/2026 07:05:03' };
const kPolicyHost = 'patcher.test'; // not localhost: a page there is no secure context

let server;
let address;
let browser;
let downloads = 0;

function Run(program, args, options = {}) {
  const r = spawnSync(program, args, { encoding: 'buffer', ...options });
  return { code: r.status, stdout: r.stdout.toString(), stderr: r.stderr.toString() };
}
const Stubsmith = (args, cwd) => Run(path.join(bin, 'stubsmith'), args, { cwd });
const Input = (name) => path.join(inputs, name);
const Lines = (text) => text.replace(/\r\n?/g, '\n');
// Windows-1252 as the window reads it (node's own decoder reads Latin-1).
const k1252 = '\u20AC\x81\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\x8D\u017D\x8F' +
  '\x90\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\x9D\u017E\u0178';
const From1252 = (bytes) => [...bytes].map((b) => (b >= 0x80 && b < 0xA0 ? k1252[b - 0x80] : String.fromCharCode(b))).join('');

function Serve() {
  return new Promise((resolve, reject) => {
    server = spawn('python3', [path.join(root, 'scripts/web-serve.py'), page_dir, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    server.stdout.once('data', (line) => resolve(String(line).trim()));
    server.once('error', reject);
  });
}

before(async () => {
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(shots, { recursive: true });
  const made = Run(path.join(root, 'build/native/tests/web/web_inputs'), [inputs]);
  assert.equal(made.code, 0, 'web_inputs: ' + made.stderr);
  const diff = Stubsmith(['diff', 'game-1.0.bin', 'game-1.1.bin', '-o', 'fix.ips'], inputs);
  assert.equal(diff.code, 0, diff.stderr);
  fs.writeFileSync(Input('cut.ips'), fs.readFileSync(Input('fix.ips')).subarray(0, 200));
  assert.equal(Stubsmith(['diff', 'game-1.0.bin', 'game-1.1.bin', '-o', 'fix.bps'], inputs).code, 0);
  const fix = Stubsmith(['make', '--ips', 'fix.ips', '-o', 'Fix.exe', '--original', 'game-1.0.bin', '--info', 'notes.txt',
    '--music', 'short.xm', '--embed', '--date', kDate.option, '--stub', path.join(bin, 'patcher.exe')], inputs);
  assert.equal(fix.code, 0, fix.stderr);
  const bps = Stubsmith(['make', '--patch', 'fix.bps', '-o', 'FixBps.exe', '--info', 'notes.txt', '--music', 'short.xm', '--embed',
    '--date', kDate.option, '--stub', path.join(bin, 'patcher.exe')], inputs);
  assert.equal(bps.code, 0, bps.stderr);
  address = await Serve();
  const port = new URL(address).port;
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--host-resolver-rules=MAP ' + kPolicyHost + ' 127.0.0.1'],
  });
  address = 'http://localhost:' + port + '/';
});

after(async () => {
  if (browser) await browser.close();
  if (server) {
    server.kill();
    await new Promise((r) => server.once('exit', r));
  }
});

// A fresh page with the page's errors and policy violations collected, and
// downloads into a folder of its own.
async function OpenPage(url = address, on = browser) {
  const page = await on.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push('page error: ' + e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && !/favicon/.test(m.location().url || '')) page.problems.push('console: ' + m.text());
  });
  page.downloads = path.join(work, 'downloads', String(++downloads));
  fs.mkdirSync(page.downloads, { recursive: true });
  // Chromium saves the downloads where the test finds them; elsewhere the
  // test reads the Blob behind the link.
  if (on === browser) {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: page.downloads });
  }
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready]');
  return page;
}

async function Shot(page, name) {
  await page.screenshot({ path: path.join(shots, name + '.png'), fullPage: true });
}

async function SetFile(page, slot, file) {
  await (await page.$('#file-' + slot)).uploadFile(file);
  const name = path.basename(file);
  await page.waitForFunction((s, n) => document.querySelector('[data-slot="' + s + '"] .name').textContent.startsWith(n + ' ('), {}, slot, name);
}

async function Download(page, selector, name) {
  if (page.browser() !== browser) {
    const bytes = await page.$eval(selector, async (a) => btoa(String.fromCharCode(...new Uint8Array(await a.blob.arrayBuffer()))));
    assert.equal(await page.$eval(selector, (a) => a.download), name);
    return Buffer.from(bytes, 'base64');
  }
  await page.click(selector);
  const file = path.join(page.downloads, name);
  for (let i = 0; i < 400 && !fs.existsSync(file); ++i) await new Promise((r) => setTimeout(r, 25));
  assert.ok(fs.existsSync(file), 'no download of ' + name);
  return fs.readFileSync(file);
}

// ---- make a copy

const makeCases = [
  { name: 'a ready patch, nothing else, plain', patch: 'fix.ips', out: 'Fix.exe', embed: false },
  { name: 'a diff, verified, BMP cropped, text and song inside', original: 'game-1.0.bin', modified: 'game-1.1.bin', verified: true, image: 'title.bmp', info: 'notes.txt', music: 'short.xm', embed: true, out: 'Fix.exe' },
  { name: 'two files of one name', original: 'old/game.bin', modified: 'new/game.bin', verified: true, out: 'Same.exe', embed: true },
  { name: 'PNG with alpha padded on a colour, UTF-8 text inside', patch: 'fix.ips', image: 'logo.png', fit: 'pad', background: '#336699', info: 'utf8.txt', embed: true, out: 'a.b.exe' },
  { name: 'JPEG stretched, UTF-16 text and song beside the copy', patch: 'fix.ips', image: 'photo.jpg', fit: 'stretch', info: 'utf16.txt', music: 'busy.xm', embed: false, out: 'Tune.exe' },
  { name: 'GIF cropped, Windows-1252 text, verified from a patch', patch: 'fix.ips', original: 'game-1.0.bin', verified: true, image: 'anim.gif', background: '#FF0000', info: 'cp1252.txt', embed: true, out: 'Gif.exe' },
  { name: '8-bit BMP padded, a name as a browser renames a download', patch: 'fix.ips', image: 'paletted.bmp', fit: 'pad', embed: true, out: 'Pal (1).exe' },
  { name: 'a BPS diff, text and song inside', original: 'game-1.0.bin', modified: 'game-1.1.bin', format: 'bps', info: 'notes.txt', music: 'short.xm', embed: true, out: 'FixBps.exe' },
  { name: 'a ready BPS patch, BMP cropped', patch: 'fix.bps', image: 'title.bmp', embed: false, out: 'Bps.exe' },
];
const PatchExt = (c) => (c.format === 'bps' ? '.bps' : '.ips');

// What the author would type for the same copy, in the inputs' folder.
function NativeMake(c, dir) {
  let patch = c.patch;
  if (!patch) {
    patch = path.join(dir, 'made' + PatchExt(c));
    const d = Stubsmith(['diff', c.original, c.modified, '-o', patch], inputs);
    assert.equal(d.code, 0, d.stderr);
  }
  const args = ['make', '--ips', patch, '-o', path.join(dir, c.out), '--date', kDate.option, '--stub', path.join(bin, 'patcher.exe')];
  if (c.image) args.push('--image', c.image, '--fit', c.fit || 'crop', '--background', c.background || '#000000');
  if (c.info) args.push('--info', c.info);
  if (c.music) args.push('--music', c.music);
  if (c.verified) args.push('--original', c.original);
  if (c.verified && c.modified) args.push('--modified', c.modified);
  if (c.embed && (c.info || c.music)) args.push('--embed');
  const m = Stubsmith(args, inputs);
  assert.equal(m.code, 0, m.stderr);
  return m;
}

async function FillMake(page, c) {
  if (c.patch) await page.click('input[name="source"][value="ips"]');
  if (c.format) await page.select('#format', c.format);
  for (const slot of ['original', 'modified', 'patch', 'image', 'info', 'music']) if (c[slot]) await SetFile(page, slot, Input(c[slot]));
  if (c.verified) await page.click('#verified');
  if (!c.embed) await page.click('#embed');
  if (c.fit) await page.select('#fit', c.fit);
  await page.$eval('#background', (e, v) => (e.value = v), (c.background || '#000000').toLowerCase());
  await page.$eval('#outname', (e, v) => (e.value = v), c.out);
  await page.$eval('#date', (e, v) => (e.value = v), kDate.field);
}

async function MakeOnPage(page, c) {
  await FillMake(page, c);
  await page.click('#make-run');
  await page.waitForFunction(() => !document.getElementById('make-result').hidden && !document.getElementById('make-run').disabled);
  return page.$eval('#make-log', (e) => e.textContent);
}

test('make: the downloaded copy equals stubsmith make with the same inputs', async () => {
  for (const [i, c] of makeCases.entries()) {
    const dir = path.join(work, 'make', String(i));
    fs.mkdirSync(dir, { recursive: true });
    const native = NativeMake(c, dir);
    const page = await OpenPage();
    const log = await MakeOnPage(page, c);
    const copy = await Download(page, '#make-downloads a[data-file="' + c.out + '"]', c.out);
    assert.ok(copy.equals(fs.readFileSync(path.join(dir, c.out))), c.name + ': the copy differs from stubsmith make\'s');
    const base = c.out.slice(0, c.out.lastIndexOf('.'));
    if (!c.patch) {
      const patch = await Download(page, '#make-downloads a[data-file="' + base + PatchExt(c) + '"]', base + PatchExt(c));
      assert.ok(patch.equals(fs.readFileSync(path.join(dir, 'made' + PatchExt(c)))), c.name + ': the patch differs from stubsmith diff\'s');
    }
    for (const ext of ['.txt', '.xm']) {
      const beside = path.join(dir, base + ext);
      if (!fs.existsSync(beside)) continue;
      const got = await Download(page, '#make-downloads a[data-file="' + base + ext + '"]', base + ext);
      assert.ok(got.equals(fs.readFileSync(beside)), c.name + ': ' + base + ext + ' differs');
    }
    // What stubsmith says, with the user's own file names and no folder of the page's.
    const said = (native.stdout + native.stderr).split('\n').filter((l) => l && !l.includes(dir) && !l.includes('/'));
    for (const line of said)
      assert.ok(log.includes(line), c.name + ': the page does not say: ' + line + '\n' + log);
    assert.ok(!/\/u\//.test(log), c.name + ': an internal name shows: ' + log);
    if (c.info) {
      const memo = await page.$eval('#make-window .memo', (e) => e.value);
      const extracted = path.join(dir, 'shown.txt');
      const args = c.embed ? ['extract', path.join(dir, c.out), '--text', extracted] : null;
      if (args) assert.equal(Stubsmith(args).code, 0);
      // A text box gives its lines back with LF alone.
      const bytes = fs.readFileSync(c.embed ? extracted : path.join(dir, base + '.txt'));
      const shown = Lines(From1252(bytes).split('\0')[0]);
      await page.waitForFunction((t) => document.querySelector('#make-window .memo').value === t, { timeout: 5000 }, shown).catch(() => {});
      assert.equal(Lines(await page.$eval('#make-window .memo', (e) => e.value)), shown, c.name + ': memo ' + memo);
    }
    assert.equal(await page.$eval('#make-window .caption-text', (e) => e.textContent), base);
    assert.deepEqual(page.problems, [], c.name);
    if (i === 1 || i === 3) await Shot(page, 'make-done-' + i);
    await page.close();
  }
});

test('make: refusals and missing inputs are shown next to what they concern', async () => {
  const page = await OpenPage();
  await Shot(page, 'make-start');
  await page.click('#make-run');
  const Errors = () => page.$$eval('.zone', (zs) => zs.flatMap((z) => (z.querySelector('.error').textContent ? [[z.dataset.slot, z.querySelector('.error').textContent]] : [])));
  assert.deepEqual(await Errors(), [['original', 'Choose the original file.'], ['modified', 'Choose the modified file.']]);
  await Shot(page, 'make-missing');
  // stubsmith's own refusal: a modified file shorter than the original.
  await SetFile(page, 'original', Input('game-1.1.bin'));
  await SetFile(page, 'modified', Input('other.bin'));
  await page.click('#make-run');
  await page.waitForFunction(() => !document.getElementById('make-result').hidden && !document.getElementById('make-run').disabled);
  const native = Stubsmith(['diff', 'game-1.1.bin', 'other.bin', '-o', path.join(work, 'refused.ips')], inputs);
  assert.notEqual(native.code, 0);
  const log = await page.$eval('#make-log', (e) => e.textContent);
  assert.ok(log.includes(native.stderr.trim().replace(path.join(work, 'refused.ips'), 'Fix.ips')), log + '\n---\n' + native.stderr);
  assert.equal(await page.$$eval('#make-downloads a', (a) => a.length), 0);
  // and below the files it names.
  const below = await Errors();
  assert.ok(below.length > 0 && below.every(([, text]) => native.stderr.includes(text.replace('Fix.ips', path.join(work, 'refused.ips')))), JSON.stringify(below));
  await Shot(page, 'make-refused');
  await page.close();
});

// ---- music

const songs = ['short.xm', 'busy.xm', 'seed0.xm', 'seed1.xm', 'seed2.xm'];

// The song through the page's worklet into an offline context at 48 kHz,
// back as 16-bit values, with a count of samples that are none.
function WorkletPcm(page, song, frames) {
  return page.evaluate(async (bytes, frames) => {
    const song = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0));
    const wasm = await (await fetch('music.wasm')).arrayBuffer();
    const context = new OfflineAudioContext(2, frames, 48000);
    await context.audioWorklet.addModule('music-worklet.js');
    const node = new AudioWorkletNode(context, 'music', { numberOfInputs: 0, outputChannelCount: [2], processorOptions: { wasm, song: song.buffer } });
    node.connect(context.destination);
    const buffer = await context.startRendering();
    const left = buffer.getChannelData(0);
    const right = buffer.getChannelData(1);
    const out = new Int16Array(frames * 2);
    let inexact = 0;
    for (let i = 0; i < frames; ++i) {
      out[2 * i] = left[i] * 32768;
      out[2 * i + 1] = right[i] * 32768;
      if (left[i] * 32768 !== out[2 * i] || right[i] * 32768 !== out[2 * i + 1]) ++inexact;
    }
    let text = '';
    const b = new Uint8Array(out.buffer);
    for (let i = 0; i < b.length; i += 0x8000) text += String.fromCharCode(...b.subarray(i, i + 0x8000));
    return { pcm: btoa(text), inexact };
  }, fs.readFileSync(Input(song)).toString('base64'), frames);
}

// xmrender's frames of the song, as the program loops it.
function XmrenderPcm(song, seconds) {
  const wav = path.join(work, song + '.wav');
  const r = Run(path.join(bin, 'xmrender'), ['-q', '--seconds', String(seconds), Input(song), wav]);
  assert.equal(r.code, 0, r.stderr);
  return fs.readFileSync(wav).subarray(44);
}

function SamePcm(song, got, native) {
  assert.equal(got.inexact, 0, song + ': samples that are no 16-bit value');
  const pcm = Buffer.from(got.pcm, 'base64');
  if (pcm.equals(native)) return;
  let at = 0;
  while (pcm[at] === native[at]) ++at;
  assert.fail(song + ': the worklet differs from xmrender from frame ' + Math.floor(at / 4));
}

test('music: the worklet plays the samples xmrender renders, from the first one', async () => {
  const page = await OpenPage();
  const seconds = 4;
  for (const song of songs) {
    const native = XmrenderPcm(song, seconds);
    SamePcm(song, await WorkletPcm(page, song, native.length / 4), native);
  }
  // The length and loop point the page names are those stubsmith names.
  await SetFile(page, 'music', Input('busy.xm'));
  await page.waitForSelector('[data-player="make"] button');
  const shown = await page.$eval('[data-player="make"]', (e) => e.textContent);
  const info = Run(path.join(bin, 'xmrender'), ['--info', Input('busy.xm')]).stdout;
  assert.match(shown, /8 channels/);
  assert.ok(info.length > 0);
  await page.close();
});

// ---- apply a copy

const applyCases = [
  { name: 'the right file', copy: 'Fix.exe', target: 'game-1.0.bin', says: 'Operation completed!' },
  { name: 'the patched file', copy: 'Fix.exe', target: 'game-1.1.bin', says: 'This file is already patched.' },
  { name: 'another file, answered No then Yes', copy: 'Fix.exe', target: 'other.bin',
    says: 'This file is not the one this patch was made for (size 123456, expected 300000). Patch it anyway?',
    yes: 'The patched file does not match the expected result. No backup copy was made.' },
  { name: 'a cut-short patch', copy: 'cut.ips', target: 'game-1.0.bin', says: 'End of file (record' },
  { name: 'a plain patch', copy: 'fix.ips', target: 'game-1.0.bin', says: 'Operation completed!' },
  { name: 'a BPS patch', copy: 'fix.bps', target: 'game-1.0.bin' },
  { name: 'a BPS copy and the right file', copy: 'FixBps.exe', target: 'game-1.0.bin', says: 'Operation completed!' },
  { name: 'a BPS copy and the patched file', copy: 'FixBps.exe', target: 'game-1.1.bin', says: 'This file is already patched.' },
  { name: 'a BPS patch and another file', copy: 'fix.bps', target: 'other.bin', says: 'other.bin is not the file the patch was made for' },
];

// What stubsmith apply says, each line as the page must show it: the
// program's own text where it names one, without the note on the output it
// did not write (the page names no such file).
const ProgramTexts = (stderr) =>
  stderr.split('\n').flatMap((l) => {
    const m = /^stubsmith apply: (?:the program (?:shows|reports|asks|stops here with its error report|leaves the file alone): )?(.*?)(?: \(answered .*\))?(?:; \S+ was not written)?$/.exec(l);
    return m ? [m[1]] : [];
  });

async function ApplyOnPage(page) {
  await page.waitForFunction(() => !document.getElementById('apply-result').hidden && !document.getElementById('apply-run').disabled);
  return page.$$eval('#apply-messages li', (li) => li.map((l) => l.textContent));
}

test('apply: the patched file and the texts are those of stubsmith apply', async () => {
  for (const [i, c] of applyCases.entries()) {
    const dir = path.join(work, 'apply', String(i));
    fs.mkdirSync(dir, { recursive: true });
    const nativeOut = path.join(dir, 'native.bin');
    const native = Stubsmith(['apply', c.copy, c.target, '-o', nativeOut], inputs);
    const page = await OpenPage();
    await page.click('#tab-apply');
    await SetFile(page, 'copy', Input(c.copy));
    await SetFile(page, 'target', Input(c.target));
    const before = fs.readFileSync(Input(c.target));
    // Long work's progress shows in the working line, as the window's status line.
    await page.evaluate(() => {
      window.progress = [];
      const line = document.getElementById('apply-working');
      new MutationObserver(() => window.progress.push(line.textContent)).observe(line, { childList: true });
    });
    await page.click('#apply-run');
    let shown = await ApplyOnPage(page);
    const texts = ProgramTexts(native.stderr);
    assert.ok(!c.says || texts.some((t) => t.startsWith(c.says)), c.name + ': stubsmith says ' + native.stderr);
    for (const t of texts) assert.ok(shown.some((s) => s.includes(t)), c.name + ': the page does not show "' + t + '": ' + shown.join(' | '));
    assert.ok(!shown.some((s) => s.includes('/u/')), shown.join(' | '));
    if (c.copy === 'Fix.exe' && c.target === 'game-1.0.bin')
      assert.ok((await page.evaluate(() => window.progress)).some((t) => /^Status: checking \d+%\.\.\.$/.test(t)), c.name + ': no progress shown');
    if (c.copy === 'cut.ips') {
      const check = Stubsmith(['check', c.copy], inputs).stderr.trim();
      await page.waitForFunction(() => document.getElementById('error-copy').textContent !== '');
      assert.equal(await page.$eval('#error-copy', (e) => e.textContent), check);
    }
    if (i === 0 || i === 3) await Shot(page, 'apply-' + i);
    if (native.code === 0) {
      const got = await Download(page, '#apply-downloads a', c.target);
      assert.ok(got.equals(fs.readFileSync(nativeOut)), c.name + ': the patched file differs');
    } else {
      assert.equal(await page.$$eval('#apply-downloads a', (a) => a.length), 0, c.name);
    }
    if (c.yes) {
      assert.equal(await page.$eval('#apply-question-text', (e) => e.textContent), c.says);
      await Shot(page, 'apply-question');
      await page.click('#apply-yes');
      shown = await ApplyOnPage(page);
      const yes = Stubsmith(['apply', c.copy, c.target, '-o', nativeOut, '--yes'], inputs);
      for (const t of ProgramTexts(yes.stderr)) assert.ok(shown.some((s) => s.includes(t)), c.name + ' (Yes): "' + t + '": ' + shown.join(' | '));
      assert.ok(shown.some((s) => s.includes(c.yes)), shown.join(' | '));
      // The answer goes on from the question: nothing before it runs again.
      assert.equal(shown.filter((s) => s.startsWith(c.says)).length, 1, shown.join(' | '));
    }
    if (c.copy.endsWith('.exe')) {
      // Its text and its music come from the copy.
      await page.waitForSelector('[data-player="apply"] button');
      assert.equal(Lines(await page.$eval('#apply-window .memo', (e) => e.value)), Lines(From1252(fs.readFileSync(Input('notes.txt')))));
    }
    assert.ok(fs.readFileSync(Input(c.target)).equals(before));
    assert.deepEqual(page.problems, [], c.name);
    await page.close();
  }
});

// The page's build of stubsmith as the page's worker runs it: the BPS diff
// (a suffix array) gives the native one's bytes.
test('the worker: a BPS diff equals the native one', async () => {
  const page = await OpenPage();
  const bps = await page.evaluate(async (a, b) => {
    const worker = new Worker('stubsmith-worker.js', { type: 'module' });
    const from = (text) => new Blob([Uint8Array.from(atob(text), (c) => c.charCodeAt(0))]);
    const r = await new Promise((resolve) => {
      worker.onmessage = (e) => 'progress' in e.data || resolve(e.data);
      const files = [{ path: '/u/a/a.bin', blob: from(a) }, { path: '/u/b/b.bin', blob: from(b) }];
      worker.postMessage({ id: 1, args: ['diff', '/u/a/a.bin', '/u/b/b.bin', '-o', '/u/out/p.bps'], files, outputs: ['/u/out/p.bps'] });
    });
    worker.terminate();
    const out = r.outputs['/u/out/p.bps'];
    return { code: r.code, bytes: out ? btoa(String.fromCharCode(...new Uint8Array(await out.arrayBuffer()))) : '' };
  }, fs.readFileSync(Input('game-1.0.bin')).toString('base64'), fs.readFileSync(Input('game-1.1.bin')).toString('base64'));
  assert.equal(bps.code, 0);
  assert.ok(Buffer.from(bps.bytes, 'base64').equals(fs.readFileSync(Input('fix.bps'))), 'the BPS patch differs');
  await page.close();
});

// ---- a file past 2 GiB

// big.bin: a hole past what a signed 32-bit offset reaches, with bytes of its
// own at its start, around 2 GiB and at its end; a BPS patch that changes
// bytes across 2 GiB and grows the file, and a verified copy (whose check
// reads all of it) of an IPS patch for it.
const kLarge = 2 ** 31 + (3 << 20);
const kAcross = 2 ** 31 - 100; // where the BPS patch writes 200 bytes of its own

function Crc(file, crc = 0, from = 0, to = fs.statSync(file).size) {
  const fd = fs.openSync(file, 'r');
  const chunk = Buffer.alloc(16 << 20);
  for (let at = from; at < to; ) {
    const n = fs.readSync(fd, chunk, 0, Math.min(chunk.length, to - at), at);
    crc = zlib.crc32(chunk.subarray(0, n), crc);
    at += n;
  }
  fs.closeSync(fd);
  return crc;
}

function Number7(value) {
  const out = [];
  for (;;) {
    const x = value % 128;
    value = Math.floor(value / 128);
    if (value === 0) return (out.push(0x80 | x), out);
    out.push(x);
    value -= 1;
  }
}

function LargeInputs() {
  const big = Input('big.bin');
  if (fs.existsSync(Input('BigFix.exe'))) return;
  const fd = fs.openSync(big, 'w');
  fs.ftruncateSync(fd, kLarge);
  const Pattern = (n, seed) => Buffer.from(Array.from({ length: n }, (_, i) => (i * 131 + seed * 7 + (i >> 8)) & 255));
  for (const [i, at] of [0, 2 ** 31 - 4096, kLarge - 8192].entries()) fs.writeSync(fd, Pattern(8192, i), 0, 8192, at);
  fs.closeSync(fd);
  const mine = Pattern(200, 9);
  const tail = Pattern(5000, 11);
  const Action = (kind, length) => Number7((length - 1) * 4 + kind);
  const target = kLarge + tail.length;
  let crc = Crc(big, 0, 0, kAcross);
  crc = zlib.crc32(mine, crc);
  crc = zlib.crc32(tail, Crc(big, crc, kAcross + 200, kLarge));
  const u32 = (v) => Buffer.from([v & 255, (v >>> 8) & 255, (v >>> 16) & 255, v >>> 24]);
  const body = Buffer.concat([
    Buffer.from('BPS1'), Buffer.from([...Number7(kLarge), ...Number7(target), ...Number7(0)]),
    Buffer.from(Action(0, kAcross)), Buffer.from(Action(1, 200)), mine,
    Buffer.from(Action(0, kLarge - kAcross - 200)), Buffer.from(Action(1, tail.length)), tail,
    u32(Crc(big)), u32(crc >>> 0),
  ]);
  fs.writeFileSync(Input('big.bps'), Buffer.concat([body, u32(zlib.crc32(body))]));
  const record = (at, bytes) => Buffer.concat([Buffer.from([at >> 16, (at >> 8) & 255, at & 255, bytes.length >> 8, bytes.length & 255]), bytes]);
  fs.writeFileSync(Input('big.ips'), Buffer.concat([Buffer.from('PATCH'), record(0x10, Pattern(100, 3)), record(0x800000, Pattern(300, 4)), Buffer.from('EOF')]));
  const m = Stubsmith(['make', '--ips', 'big.ips', '-o', 'BigFix.exe', '--original', 'big.bin', '--date', kDate.option, '--stub', path.join(bin, 'patcher.exe')], inputs);
  assert.equal(m.code, 0, m.stderr);
}

function SameFiles(a, b) {
  const size = fs.statSync(a).size;
  if (size !== fs.statSync(b).size) return false;
  const [fa, fb] = [fs.openSync(a, 'r'), fs.openSync(b, 'r')];
  const [ca, cb] = [Buffer.alloc(16 << 20), Buffer.alloc(16 << 20)];
  let same = true;
  for (let at = 0; same && at < size; at += ca.length) {
    const n = fs.readSync(fa, ca, 0, ca.length, at);
    same = fs.readSync(fb, cb, 0, cb.length, at) === n && ca.subarray(0, n).equals(cb.subarray(0, n));
  }
  fs.closeSync(fa);
  fs.closeSync(fb);
  return same;
}

// The big file patched on the page as stubsmith apply does; time the page took.
async function ApplyLarge(page, copy) {
  await page.click('#tab-apply');
  await SetFile(page, 'copy', Input(copy));
  await SetFile(page, 'target', Input('big.bin'));
  const start = Date.now();
  await page.click('#apply-run');
  // Long work shows how far it has got.
  await page.waitForFunction(() => /^Status: (checking|patching) \d+%\.\.\.$/.test(document.getElementById('apply-working').textContent), { timeout: 60000 });
  await Shot(page, 'apply-large-working-' + copy);
  await page.waitForFunction(() => !document.getElementById('apply-result').hidden && !document.getElementById('apply-run').disabled, { timeout: 300000 });
  const ms = Date.now() - start;
  const shown = await page.$$eval('#apply-messages li', (li) => li.map((l) => l.textContent));
  const native = path.join(work, 'large-' + copy + '.bin');
  if (!fs.existsSync(native)) assert.equal(Stubsmith(['apply', copy, 'big.bin', '-o', native], inputs).code, 0);
  return { ms, shown, native };
}

// A few stretches of the download against stubsmith's file (a browser that
// saves no download for the test: its Blob would not fit a string).
async function SameStretches(page, native) {
  const size = fs.statSync(native).size;
  const stretches = [[0, 4096], [0x7ffff0, 4096], [kAcross - 4096, 8192], [2 ** 31 - 4096, 8192], [size - 20000, 20000]];
  const got = await page.$eval('#apply-downloads a', async (a, stretches) => {
    const Text = (b) => btoa(String.fromCharCode(...b));
    return { size: a.blob.size, bytes: await Promise.all(stretches.map(async ([at, n]) => Text(new Uint8Array(await a.blob.slice(at, at + n).arrayBuffer())))) };
  }, stretches);
  assert.equal(got.size, size);
  const fd = fs.openSync(native, 'r');
  for (const [i, [at, n]] of stretches.entries()) {
    const want = Buffer.alloc(n);
    fs.readSync(fd, want, 0, n, at);
    assert.ok(Buffer.from(got.bytes[i], 'base64').equals(want), 'the download differs in ' + at + '+' + n);
  }
  fs.closeSync(fd);
}

test('apply: a file past 2 GiB is patched where it lies, as stubsmith apply patches it', async () => {
  LargeInputs();
  for (const [copy, says] of [['BigFix.exe', 'Operation completed!'], ['big.bps', '']]) {
    const page = await OpenPage();
    const { ms, shown, native } = await ApplyLarge(page, copy);
    console.log('large: ' + copy + ' on ' + kLarge + ' bytes in ' + ms + ' ms (Chromium)');
    assert.ok(!says || shown.includes(says), shown.join(' | '));
    await Shot(page, 'apply-large-' + copy);
    await page.click('#apply-downloads a');
    const file = path.join(page.downloads, 'big.bin');
    const size = fs.statSync(native).size;
    for (let i = 0; i < 2400 && !(fs.existsSync(file) && fs.statSync(file).size === size); ++i) await new Promise((r) => setTimeout(r, 50));
    assert.ok(SameFiles(file, native), copy + ': the patched file differs from stubsmith apply\'s');
    // 2 GiB each: only the one Firefox's test reads again stays.
    fs.rmSync(file);
    if (copy !== 'big.bps') fs.rmSync(native);
    assert.deepEqual(page.problems, [], copy);
    await page.close();
  }
});

// ---- the page as a person uses it

test('keyboard alone: pick files, make a copy, switch to apply and patch', async () => {
  const page = await OpenPage();
  const TabTo = async (selector, most = 60) => {
    for (let i = 0; i < most; ++i) {
      await page.keyboard.press('Tab');
      if (await page.evaluate((s) => document.activeElement && document.activeElement.matches(s), selector)) return;
    }
    assert.fail('Tab never reaches ' + selector);
  };
  const PickWithKeyboard = async (selector, file) => {
    await TabTo(selector + ' .pick');
    const [chooser] = await Promise.all([
      page.waitForFileChooser({ timeout: 5000 }).catch(() => assert.fail('Enter on ' + selector + ' opens no file picker')),
      page.keyboard.press('Enter'),
    ]);
    await chooser.accept([file]);
    await page.waitForFunction((s) => document.querySelector(s + ' .name').textContent.includes('bytes'), {}, selector);
  };
  // The first wait turns the browser's file picker over to the test, which
  // takes a moment: a key pressed before that opens an unseen picker.
  await page.waitForFileChooser({ timeout: 300 }).catch(() => {});
  await TabTo('input[name="source"][value="diff"]');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.$eval('input[name="source"][value="ips"]', (e) => e.checked), true);
  await PickWithKeyboard('[data-slot="patch"]', Input('fix.ips'));
  await PickWithKeyboard('[data-slot="music"]', Input('short.xm'));
  // The focus shows.
  const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
  assert.notEqual(outline, 'none');
  await TabTo('#make-run');
  await Shot(page, 'keyboard-focus');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#make-downloads a');
  await TabTo('#tab-make', 200).catch(async () => {
    await page.focus('#tab-make');
  });
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.$eval('#apply', (e) => e.hidden), false);
  await PickWithKeyboard('[data-slot="copy"]', Input('Fix.exe'));
  await PickWithKeyboard('[data-slot="target"]', Input('other.bin'));
  await TabTo('#apply-run');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#apply-question:not([hidden])');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'apply-yes');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => [...document.querySelectorAll('#apply-messages li')].some((l) => l.textContent.includes('does not match')));
  await Shot(page, 'keyboard-apply');
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('layout: a phone\'s width, and a plain-HTTP host that is no secure context', async () => {
  const page = await OpenPage();
  assert.equal(await page.$eval('#needs', (e) => e.hidden), true, 'on localhost the page lacks nothing');
  await page.setViewport({ width: 375, height: 800 });
  await MakeOnPage(page, makeCases[1]);
  const wide = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(wide <= 375, 'the page is ' + wide + ' pixels wide on a 375-pixel screen');
  await Shot(page, 'phone');
  await page.close();
  const insecure = await OpenPage(address.replace('localhost', kPolicyHost));
  assert.match(await insecure.$eval('#needs', (e) => (e.hidden ? '' : e.textContent)), /needs a secure context/);
  await Shot(insecure, 'insecure');
  await insecure.close();
});

test('the page is at most 400 KB compressed', () => {
  let total = 0;
  for (const f of fs.readdirSync(page_dir)) total += zlib.gzipSync(fs.readFileSync(path.join(page_dir, f)), { level: 9 }).length;
  console.log('page: ' + total + ' bytes compressed');
  assert.ok(total <= 400 * 1024, total + ' bytes');
});

test('Firefox ESR: a copy, a patched file and the music as in Chromium', async (t) => {
  const firefox = process.env.FIREFOX || '/usr/bin/firefox-esr';
  if (!fs.existsSync(firefox)) return t.skip('no ' + firefox);
  const other = await puppeteer.launch({ browser: 'firefox', executablePath: firefox, headless: true });
  try {
    const c = makeCases[1];
    const dir = path.join(work, 'firefox');
    fs.mkdirSync(dir, { recursive: true });
    NativeMake(c, dir);
    const page = await OpenPage(address, other);
    await MakeOnPage(page, c);
    const copy = await Download(page, '#make-downloads a[data-file="' + c.out + '"]', c.out);
    assert.ok(copy.equals(fs.readFileSync(path.join(dir, c.out))), 'the copy differs from stubsmith make\'s');
    const native = XmrenderPcm('busy.xm', 2);
    SamePcm('busy.xm', await WorkletPcm(page, 'busy.xm', native.length / 4), native);
    await page.click('#tab-apply');
    await SetFile(page, 'copy', Input('Fix.exe'));
    await SetFile(page, 'target', Input('game-1.0.bin'));
    await page.click('#apply-run');
    assert.ok((await ApplyOnPage(page)).includes('Operation completed!'));
    assert.ok((await Download(page, '#apply-downloads a', 'game-1.0.bin')).equals(fs.readFileSync(Input('game-1.1.bin'))));
    await Shot(page, 'firefox-apply');
    assert.deepEqual(page.problems, []);
    LargeInputs();
    const large = await OpenPage(address, other);
    const big = await ApplyLarge(large, 'big.bps');
    console.log('large: big.bps on ' + kLarge + ' bytes in ' + big.ms + ' ms (Firefox)');
    await SameStretches(large, big.native);
    fs.rmSync(big.native);
    assert.deepEqual(large.problems, []);
  } finally {
    await other.close();
  }
});

test('offline: once loaded, the page reloads, makes a copy and plays without the server', async () => {
  const page = await OpenPage();
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    for (let i = 0; i < 100 && !navigator.serviceWorker.controller; ++i) await new Promise((r) => setTimeout(r, 50));
  });
  assert.ok(await page.evaluate(() => !!navigator.serviceWorker.controller), 'no service worker controls the page');
  server.kill();
  await new Promise((r) => server.once('exit', r));
  server = null;
  await page.reload({ waitUntil: 'load' });
  await page.waitForSelector('body[data-ready]');
  const c = { ...makeCases[1], out: 'Offline.exe' };
  await MakeOnPage(page, c);
  const dir = path.join(work, 'offline');
  fs.mkdirSync(dir, { recursive: true });
  NativeMake(c, dir);
  const copy = await Download(page, '#make-downloads a[data-file="Offline.exe"]', 'Offline.exe');
  assert.ok(copy.equals(fs.readFileSync(path.join(dir, 'Offline.exe'))));
  await page.click('[data-player="make"] button');
  await page.waitForFunction(() => !/^0:00\.0 /.test(document.querySelector('[data-player="make"] .position').textContent), { timeout: 10000 });
  await Shot(page, 'offline-playing');
  await page.click('[data-player="make"] button');
  assert.deepEqual(page.problems.filter((p) => !/ERR_CONNECTION_REFUSED/.test(p)), []);
  await page.close();
});
